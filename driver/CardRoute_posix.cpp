// The route on Linux and other systems without Windows' loader: the native
// library beside the program, else the maker's 32-bit DLL through the host
// under Wine, else the system's library search.

#include "CardRoute.h"
#include "host-protocol/HostProtocol.h"

#include <QDir>
#include <QFileInfo>

QString libraryBesideProgram(const QString& programDir) {
    return QDir(programDir).filePath(QStringLiteral(TOVIRA_LIBRARY_FILE));
}

QStringList librarySearchFolders(const QString& programDir) {
    return {programDir};
}

bool systemSearchFollowsFolders() {
    return true;
}

CardRoute cardRoute(const QString& programDir, const QStringList& folders) {
    const QDir dir(programDir);
    const QString host = dir.filePath(QString::fromLatin1(hostproto::kHostProgramFile));
    // That very file, so that what the program says of it names the file.
    const QString library = libraryBesideProgram(programDir);
    if (QFileInfo::exists(library))
        return {CardRoute::Kind::Direct, library, {}, {}, {}, {}};
    for (const QString& folder : folders) {
        const QString dll = QDir(folder).filePath(QStringLiteral(TOVIRA_WINDOWS_FILE));
        // The host loads the library beside itself, so it needs no argument.
        if (peMachine(dll) == kPeMachineI386)
            return {CardRoute::Kind::Host, dll, host, {QStringLiteral("wine")}, {}, {}};
    }
    return {CardRoute::Kind::Missing, QStringLiteral(TOVIRA_LIBRARY_FILE), {}, {}, {}, folders};
}
