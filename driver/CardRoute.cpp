/*
 * Builds the driver that the chosen card route calls for. The direct and missing routes bind the
 * library in process, and the missing one also carries the folders that were searched. The host
 * route runs a HostDriver with default timeouts and passes on the host-lost handler.
 */
#include "CardRoute.h"

#include "HostDriver.h"
#include "LibraryDriver.h"

#include <QDir>

std::optional<std::uint16_t> peMachine(const QString& path) {
    const std::optional<PeFile> file = readPeFile(path.toStdString(), false);
    if (!file)
        return std::nullopt;
    return file->machine;
}

CardRoute cardRoute(const QString& programDir) {
    return cardRoute(programDir, librarySearchFolders(programDir));
}

std::unique_ptr<AdDriver> makeDriver(const CardRoute& route,
                                     std::function<void(const QString&)> onHostLost) {
    if (route.kind == CardRoute::Kind::Direct)
        return std::make_unique<LibraryDriver>(route.library);
    if (route.kind == CardRoute::Kind::Missing)
        return std::make_unique<LibraryDriver>(route.library, route.searched);
    // Messages name the library as the system writes paths (the host's own
    // path HostProcess shows so).
    auto host = std::make_unique<HostDriver>(route.host, route.launcher,
                                             QDir::toNativeSeparators(route.library),
                                             HostDriver::Timeouts{}, route.hostArguments);
    // This handler is set only on host routes, since only a host can end on its own.
    host->setHostLostHandler(std::move(onHostLost));
    return host;
}
