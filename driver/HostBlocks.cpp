#include "HostBlocks.h"

#include "HostCalls.h"
#include "host-protocol/HostProtocol.h"

#include <algorithm>
#include <cstring>

using namespace hostproto;

HostBlocks::HostBlocks(HostCalls& calls, bool underWine)
    : m_calls(calls), m_underWine(underWine), m_elements(kMinBufferElements) {
}

void HostBlocks::started(std::int32_t pointsPerBuf, std::int16_t chnCount) {
    // Blocks read ahead before the start belong to the run it ended: a direct
    // call after the start would never see them, and they lie in slots of the
    // old size.
    m_readAhead.clear();
    // The host drops slots of another size the same way.
    const std::uint32_t elements =
        std::max(blockElements(pointsPerBuf, chnCount), kMinBufferElements);
    if (elements != m_elements)
        m_blocks.reset();
    m_elements = elements;
    map("StartIntr");
}

void HostBlocks::announced(std::int32_t ready) {
    // The caller keeps the low 16 bits, read as signed, and copies that many.
    const auto count = static_cast<std::int16_t>(static_cast<std::uint32_t>(ready) & 0xFFFFU);
    m_announced = std::max<std::int32_t>(count, 0);
}

void HostBlocks::map(const char* function) {
    if (m_blocks || m_calls.gone())
        return;
    const HostCalls::Call call(m_calls, function);
    // The mapping is handed to the running process.
    m_calls.startHost();
    HostLink& host = m_calls.host();
    const std::uint32_t slotCount = blockSlots(m_elements);
    QString reason;
    const auto cannotShare = [&] {
        m_calls.lost(
            QStringLiteral("无法为驱动程序主机 %1 建立共享内存：%2").arg(host.path(), reason));
    };
    auto blocks =
        SharedBlocks::create(static_cast<std::size_t>(mappingBytes(slotCount, m_elements)), reason);
    if (!blocks)
        cannotShare();
    std::string r = request(kMapBlocks);
    putU32(r, slotCount);
    putU32(r, m_elements);
    const std::string tail = blocks->reference(host, m_underWine, reason);
    if (tail.empty())
        cannotShare();
    r += tail;
    m_calls.send(r);
    m_calls.receiveStatus();
    const QString text = m_calls.receiveText();
    blocks->handedOver();
    if (!text.isEmpty())
        m_calls.lost(QStringLiteral("驱动程序主机 %1 无法打开共享内存：%2").arg(host.path(), text));
    m_blocks = std::move(blocks);
    m_slots = slotCount;
}

std::int16_t* HostBlocks::slot(std::uint32_t index) const {
    return m_blocks->data() + std::size_t{index} * m_elements;
}

HostBlocks::Block HostBlocks::receiveBlock() {
    // Taken for the rest of the request's blocks, such a failure would leave
    // the replies out of step with the blocks still announced.
    m_calls.receiveStatus(m_nextSlot == 1);
    char head[16];
    m_calls.receive(head, sizeof head);
    Block block;
    block.result = getI32(head);
    block.slot = getU32(head + 4);
    block.first = getU32(head + 8);
    block.end = getU32(head + 12);
    // Each reply names the next slot, within the mapping, and a span within
    // the slot: anything else is not to be followed into memory.
    if (block.slot != m_nextSlot || block.slot >= m_slots || block.first > block.end ||
        block.end > m_elements)
        m_calls.garbled();
    ++m_nextSlot;
    return block;
}

void HostBlocks::collectInFlight() {
    // Another call is about to be made while announced blocks are still on
    // their way: take them in first, to be handed out in order. Their slots
    // stay as they are until the next ADResult request.
    while (m_inFlight > 0) {
        --m_inFlight;
        m_readAhead.push_back(receiveBlock());
    }
}

std::int32_t HostBlocks::copyNext(std::int16_t* buffer) {
    if (m_calls.gone())
        return 0;
    Block block;
    if (!m_readAhead.empty()) {
        block = m_readAhead.front();
        m_readAhead.pop_front();
    } else {
        // Before the first start the buffer has its two elements, and slots too.
        map("ADResult");
        if (m_calls.gone())
            return 0;
        const HostCalls::Call call(m_calls, "ADResult");
        if (m_inFlight == 0) {
            const auto wanted = static_cast<std::uint32_t>(std::max<std::int32_t>(m_announced, 1));
            const std::uint32_t calls = std::min(wanted, m_slots - 1);
            m_announced -= static_cast<std::int32_t>(
                std::min<std::uint32_t>(static_cast<std::uint32_t>(m_announced), calls));
            // The first call finds exactly the caller's buffer, as a direct
            // call would.
            std::memcpy(slot(0), buffer, std::size_t{m_elements} * 2);
            std::string r = request(kADResult);
            putU32(r, calls);
            m_calls.send(r);
            m_inFlight = calls;
            m_nextSlot = 1;
        }
        --m_inFlight;
        try {
            block = receiveBlock();
        } catch (...) {
            // A failed binding is the host's only answer to the request.
            m_inFlight = 0;
            throw;
        }
    }
    // What the library wrote is what this call changed against the call
    // before; everything else stays as the caller has it.
    // Every element of the span is stored, the caller's own value where the
    // call left it alone: a store the compiler can do many elements at a
    // time, where a store only on a difference goes one element at a time.
    const std::int16_t* before = slot(block.slot - 1);
    const std::int16_t* after = slot(block.slot);
    for (std::uint32_t i = block.first; i < block.end; ++i)
        buffer[i] = after[i] != before[i] ? after[i] : buffer[i];
    return block.result;
}
