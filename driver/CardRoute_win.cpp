// The route on Windows: the first tovira.dll on the loader's own search,
// loaded directly or, a 32-bit one in the 64-bit program, through the host.

#include "CardRoute.h"
#include "base/LoaderFolders.h"
#include "host-protocol/HostProtocol.h"

#include <QDir>
#include <QFileInfo>

QString libraryBesideProgram(const QString& programDir) {
    return QDir(programDir).filePath(QStringLiteral(TOVIRA_LIBRARY_FILE));
}

QStringList librarySearchFolders(const QString& programDir) {
    QStringList folders{programDir};
    for (const std::string& folder : windowsLoaderFolders())
        folders << QDir::fromNativeSeparators(QString::fromStdString(folder));
    folders.removeDuplicates();
    return folders;
}

bool systemSearchFollowsFolders() {
    return false;
}

CardRoute cardRoute(const QString& programDir, const QStringList& folders) {
    const QDir dir(programDir);
    const QString host = dir.filePath(QString::fromLatin1(hostproto::kHostProgramFile));
#if defined(Q_PROCESSOR_X86_64)
    constexpr std::uint16_t kOwnMachine = kPeMachineAmd64;
#else
    constexpr std::uint16_t kOwnMachine = kPeMachineI386;
#endif
    // Windows' loader takes the first tovira.dll on its path whatever its
    // machine, so the program does too.
    for (const QString& folder : folders) {
        const QString dll = QDir(folder).filePath(QStringLiteral(TOVIRA_LIBRARY_FILE));
        if (!QFileInfo(dll).isFile())
            continue;
        if (peMachine(dll) == kPeMachineI386 && kOwnMachine != kPeMachineI386)
            return {CardRoute::Kind::Host, dll, host, {}, {QDir::toNativeSeparators(dll)}, {}};
        // Ours, or one the loader will refuse with its own reason.
        return {CardRoute::Kind::Direct, dll, {}, {}, {}, {}};
    }
    return {CardRoute::Kind::Missing, libraryBesideProgram(programDir), {}, {}, {}, folders};
}
