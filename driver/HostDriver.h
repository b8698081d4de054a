#pragma once

#include "AdDriver.h"
#include "HostBlocks.h"
#include "HostCalls.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

/// The card library reached through the card host (tovira-host), a process of
/// the library's own architecture that loads it and serves its calls over its
/// standard input and output (host-protocol/HostProtocol.h). HostProcess runs
/// the host, HostCalls speaks to it, HostBlocks takes the blocks; this class
/// puts the card's seven calls on them. The host is started at the first call.
class HostDriver final : public AdDriver {
public:
    using Timeouts = HostCalls::Timeouts;

    /// `launcher` runs the host program (empty, or e.g. {"wine"});
    /// `hostArguments` follow its path (the library's path, where it is not
    /// beside the host); `libraryPath` is the library the host loads, named in
    /// messages.
    HostDriver(QString hostPath, QStringList launcher, QString libraryPath, Timeouts timeouts,
               QStringList hostArguments = {});
    HostDriver(QString hostPath, QStringList launcher, QString libraryPath)
        : HostDriver(std::move(hostPath), std::move(launcher), std::move(libraryPath), Timeouts{}) {
    }
    /// The same over a host of the caller's (a HostProcess, or a stand-in);
    /// `underWine` spells the mapping's path for a host under Wine.
    HostDriver(std::unique_ptr<HostLink> host, QString libraryPath, Timeouts timeouts,
               bool underWine = false);
    HostDriver(const HostDriver&) = delete;
    HostDriver& operator=(const HostDriver&) = delete;

    std::int32_t ConfigInfo(std::uint8_t* name201, std::int32_t* v1, std::int32_t* v2,
                            std::int32_t* v3, std::int32_t* v4, float* zeroLevel, float* span,
                            std::int32_t* extra) override;
    std::int32_t StopIntr() override;
    std::int32_t Initial(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) override;
    std::int32_t StartIntr(std::int16_t a, std::int32_t pointsPerBuf, std::int16_t b,
                           std::int16_t chnCount, std::int32_t sampFreq, std::int32_t c,
                           std::int16_t d) override;
    std::int32_t GetLastADError() override;
    std::int32_t QueryBuf() override;
    std::int32_t ADResult(std::int16_t* buffer) override;

    /// Called once, from the event loop, with the fatal message when the host
    /// ends while no call is waiting for it. Calls after that return 0: the
    /// program is ending with that message.
    void setHostLostHandler(std::function<void(const QString&)> handler) {
        m_calls.setHostLostHandler(std::move(handler));
    }

private:
    HostCalls m_calls;
    HostBlocks m_blocks;
};
