/*
 * Puts the card's seven calls on the host: each one encodes its arguments after a request header,
 * has HostCalls send them and read the status and reply, then decodes the reply into the caller's
 * values. StartIntr and QueryBuf also tell HostBlocks the buffer's shape and how many blocks are
 * ready, and ADResult leaves all the reading to HostBlocks. HostBlocks is hooked in before every
 * request, so blocks it announced but has not yet read are taken in before any other reply.
 */
#include "HostDriver.h"

#include "HostProcess.h"
#include "ToviraApi.h"
#include "host-protocol/HostProtocol.h"

#include <cstring>

using namespace hostproto;

// A non-empty launcher is taken to mean the host runs under Wine, which decides how the mapping's
// path is spelled.
HostDriver::HostDriver(QString hostPath, QStringList launcher, QString libraryPath,
                       Timeouts timeouts, QStringList hostArguments)
    : HostDriver(std::make_unique<HostProcess>(hostPath, launcher, std::move(hostArguments)),
                 std::move(libraryPath), timeouts, !launcher.isEmpty()) {
}

// m_calls is declared before m_blocks, so it is built before m_blocks is given it.
HostDriver::HostDriver(std::unique_ptr<HostLink> host, QString libraryPath, Timeouts timeouts,
                       bool underWine)
    : m_calls(std::move(host), std::move(libraryPath), timeouts), m_blocks(m_calls, underWine) {
    // Without this hook, a call made while block replies are still unread would take a block's
    // reply as its own status.
    m_calls.setBeforeRequest([this] { m_blocks.collectInFlight(); });
}

std::int32_t HostDriver::ConfigInfo(std::uint8_t* name201, std::int32_t* v1, std::int32_t* v2,
                                    std::int32_t* v3, std::int32_t* v4, float* zeroLevel,
                                    float* span, std::int32_t* extra) {
    std::int32_t* const ints[] = {v1, v2, v3, v4};
    std::string r = request(kConfigInfo);
    r.append(reinterpret_cast<const char*>(name201), kCardNameBytes);
    for (std::int32_t* v : ints)
        putI32(r, *v);
    putF32(r, *zeroLevel);
    putF32(r, *span);
    putI32(r, *extra);
    // The reply is the library's i32 result followed by kConfigBytes of values in the order they
    // were sent. When the host is gone, every output is left untouched.
    const std::string out = m_calls.ask(r, 4 + kConfigBytes, "ConfigInfo");
    if (out.empty())
        return 0;
    const char* p = out.data() + 4;
    std::memcpy(name201, p, kCardNameBytes);
    p += kCardNameBytes;
    for (std::int32_t* v : ints) {
        *v = getI32(p);
        p += 4;
    }
    *zeroLevel = getF32(p);
    *span = getF32(p + 4);
    *extra = getI32(p + 8);
    return getI32(out.data());
}

std::int32_t HostDriver::StopIntr() {
    return m_calls.callI32(request(kStopIntr), "StopIntr");
}

std::int32_t HostDriver::Initial(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    std::string r = request(kInitial);
    for (const std::int32_t v : {a, b, c, d})
        putI32(r, v);
    return m_calls.callI32(r, "Initial");
}

std::int32_t HostDriver::StartIntr(std::int16_t a, std::int32_t pointsPerBuf, std::int16_t b,
                                   std::int16_t chnCount, std::int32_t sampFreq, std::int32_t c,
                                   std::int16_t d) {
    std::string r = request(kStartIntr);
    // Every argument goes over as an i32, with the i16 values widened, so the request is seven
    // i32s after the header.
    for (const std::int32_t v : {std::int32_t{a}, pointsPerBuf, std::int32_t{b},
                                 std::int32_t{chnCount}, sampFreq, c, std::int32_t{d}})
        putI32(r, v);
    const std::int32_t result = m_calls.callI32(r, "StartIntr");
    // HostBlocks learns the buffer's shape only when the library returns nonzero.
    if (result != 0)
        m_blocks.started(pointsPerBuf, chnCount);
    return result;
}

std::int32_t HostDriver::GetLastADError() {
    return m_calls.callI32(request(kGetLastADError), "GetLastADError");
}

std::int32_t HostDriver::QueryBuf() {
    const std::int32_t ready = m_calls.callI32(request(kQueryBuf), "QueryBuf");
    // The count is passed on even when it is the 0 that callI32 returns for a host that is gone.
    m_blocks.announced(ready);
    return ready;
}

std::int32_t HostDriver::ADResult(std::int16_t* buffer) {
    return m_blocks.copyNext(buffer);
}
