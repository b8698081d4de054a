#include "HostCalls.h"

#include "DriverMessages.h"
#include "base/FatalError.h"
#include "host-protocol/HostProtocol.h"

using namespace hostproto;

HostCalls::HostCalls(std::unique_ptr<HostLink> host, QString libraryPath, Timeouts timeouts)
    : m_host(std::move(host)), m_libraryPath(std::move(libraryPath)), m_timeouts(timeouts) {
    m_host->setFinishedHandler([this] { onFinished(); });
}

HostCalls::Call::Call(HostCalls& calls, const char* function) : m_calls(calls) {
    const bool first = calls.m_state == State::Unstarted || calls.m_state == State::Starting;
    calls.m_function = function;
    calls.m_limit = first ? calls.m_timeouts.first : calls.m_timeouts.call;
    calls.m_deadline = HostLink::Clock::now() + calls.m_limit;
    calls.m_state = first ? State::Starting : State::InCall;
}

HostCalls::Call::~Call() {
    // A host that failed the call is Gone already and stays so.
    if (m_calls.m_state == State::InCall)
        m_calls.m_state = State::Idle;
    else if (m_calls.m_state == State::Starting)
        m_calls.m_state = State::Unstarted;
}

void HostCalls::onFinished() {
    // A call in progress reports the end itself.
    if (m_state != State::Idle)
        return;
    m_state = State::Gone;
    if (m_onLost)
        m_onLost(m_host->endedText());
}

void HostCalls::garbled() {
    lost(QStringLiteral("驱动程序主机 %1 的应答无法识别").arg(m_host->path()));
}

void HostCalls::lost(const QString& message) {
    m_state = State::Gone;
    m_host->kill();
    throw FatalError(message.toStdString());
}

void HostCalls::failWaiting(HostLink::Wait why) {
    if (why == HostLink::Wait::Ended)
        lost(m_state == State::Starting ? m_host->notRunText({}) : m_host->endedText());
    lost(QStringLiteral("驱动程序主机 %1 在 %2 秒内没有应答 %3 调用")
             .arg(m_host->path())
             .arg(static_cast<double>(m_limit.count()) / 1000.0)
             .arg(QString::fromLatin1(m_function)));
}

void HostCalls::receive(char* data, qint64 bytes) {
    const HostLink::Wait wait = m_host->read(data, bytes, m_deadline);
    if (wait != HostLink::Wait::Done)
        failWaiting(wait);
}

QString HostCalls::receiveText() {
    char size[4];
    receive(size, 4);
    const std::uint32_t length = getU32(size);
    if (length > kMaxText)
        garbled();
    std::string text(length, '\0');
    receive(text.data(), length);
    // Whole: every message ends up a C string, which a zero byte would end.
    for (char& c : text) {
        if (c == '\0')
            c = ' ';
    }
    return QString::fromStdString(text);
}

void HostCalls::receiveStatus(bool failureAllowed) {
    char head[4];
    receive(head, 4);
    const std::uint32_t status = getU32(head);
    if (status != kOk && status != kFailed && status != kCrashed) {
        if (m_state != State::Starting)
            garbled();
        // Not the host talking but whatever stands in its place, most likely a
        // launcher saying why it cannot run it and ending.
        m_host->awaitEnd();
        lost(m_host->notRunText(QByteArray(head, sizeof head)));
    }
    // The host is up and answering: from now on a call gets the usual time.
    m_state = State::InCall;
    if (status == kOk)
        return;
    // A library crash may end any block; a missing function only the first.
    if (status == kFailed && !failureAllowed)
        garbled();
    const QString text = receiveText();
    const qsizetype split = text.indexOf(QLatin1Char('\n'));
    const QString function = split < 0 ? text : text.left(split);
    const QString reason = split < 0 ? QString() : text.mid(split + 1);
    if (status == kCrashed) {
        // The host ends after saying so; let it, then make sure.
        m_host->awaitEnd();
        lost(QStringLiteral("驱动程序库 %1 在 %2 中崩溃：%3").arg(m_libraryPath, function, reason));
    }
    // The host itself is fine; only the library or one of its functions is missing.
    throw FatalError((function.isEmpty() ? libraryNotLoadedText(m_libraryPath, reason)
                                         : functionMissingText(m_libraryPath, function, reason))
                         .toStdString());
}

void HostCalls::startHost() {
    if (m_state == State::Starting && !m_host->running() && !m_host->start(m_deadline))
        lost(m_host->startFailureText());
}

void HostCalls::send(const std::string& request) {
    startHost();
    if (m_beforeRequest)
        m_beforeRequest();
    const HostLink::Wait wait =
        m_host->write(request.data(), static_cast<qint64>(request.size()), m_deadline);
    if (wait != HostLink::Wait::Done)
        failWaiting(wait);
}

std::string HostCalls::ask(const std::string& request, std::size_t replyBytes,
                           const char* function) {
    if (gone())
        return {};
    const Call call(*this, function);
    send(request);
    receiveStatus();
    std::string reply(replyBytes, '\0');
    receive(reply.data(), static_cast<qint64>(replyBytes));
    return reply;
}

std::int32_t HostCalls::callI32(const std::string& request, const char* function) {
    const std::string reply = ask(request, 4, function);
    return reply.empty() ? 0 : getI32(reply.data());
}
