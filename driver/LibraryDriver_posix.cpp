#include "LibraryDriver.h"

#include <QDir>
#include <QFile>

#include <dlfcn.h>

bool LibraryDriver::isLibraryFile(const QString& path) {
    // Every library the dynamic loader takes, of any machine, is an ELF file.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == "\177ELF";
}

QString LibraryDriver::refusalReason(const QString&) {
    // dlerror's words already name a library the card's library needs.
    return {};
}

QString LibraryDriver::missingFunctionReason(const QLibrary& library, const char* name) {
    // QLibrary keeps no reason for a missing export. The library is loaded,
    // so the same question to the loader gets the same answer, and this time
    // dlerror's words, which name the symbol.
    QString reason = QStringLiteral("库中没有这个导出函数");
    if (void* handle =
            dlopen(QFile::encodeName(library.fileName()).constData(), RTLD_NOW | RTLD_NOLOAD)) {
        dlerror();
        const bool found = dlsym(handle, name) != nullptr;
        if (const char* error = dlerror(); !found && error != nullptr)
            reason = QString::fromLocal8Bit(error);
        dlclose(handle);
    }
    return reason;
}
