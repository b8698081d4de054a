#pragma once

#include "SharedBlocks.h"

#include <cstdint>
#include <deque>
#include <memory>

class HostCalls;

/// The blocks of the card host's library, on the conversation with the host
/// (HostCalls). They come through a mapping shared with the host
/// (SharedBlocks), made at each StartIntr that changes the block's size; the
/// pipe carries only the requests and short replies. Blocks are read ahead:
/// the first ADResult after a QueryBuf asks for the blocks that QueryBuf
/// announced (as many as the mapping has slots for), and the host copies
/// them one after another into the slots while the program takes them. The
/// library sees the same calls in the same order as long as every announced
/// block is copied, which is what the drain does; a call made before that
/// takes the rest in first and hands them out later, in order. The caller's
/// buffer after each ADResult holds what it would after a direct call: only
/// the elements the library changed are written.
class HostBlocks final {
public:
    /// `underWine` spells the mapping's path for a host under Wine.
    HostBlocks(HostCalls& calls, bool underWine);
    HostBlocks(const HostBlocks&) = delete;
    HostBlocks& operator=(const HostBlocks&) = delete;

    /// After a StartIntr that succeeded with blocks of that shape: the blocks
    /// read ahead belonged to the run it ended, and slots of another size go;
    /// the new ones are made at once, so the first tick finds them ready.
    void started(std::int32_t pointsPerBuf, std::int16_t chnCount);
    /// After a QueryBuf that answered `ready`.
    void announced(std::int32_t ready);
    /// Before any other request: takes in the block replies still on their
    /// way, to be handed out in order.
    void collectInFlight();
    /// The library's ADResult on `buffer`.
    std::int32_t copyNext(std::int16_t* buffer);

private:
    /// One call's reply: slot `slot` holds the buffer after the call, which
    /// changed only elements first to end - 1 of the slot before it.
    struct Block {
        std::int32_t result = 0;
        std::uint32_t slot = 0;
        std::uint32_t first = 0;
        std::uint32_t end = 0;
    };

    /// Makes slots of the block buffer's size and hands them to the host,
    /// unless it has them already.
    void map(const char* function);
    Block receiveBlock();
    std::int16_t* slot(std::uint32_t index) const;

    HostCalls& m_calls;
    bool m_underWine;
    // The block buffer's size since the last start, and the slots of that size
    // shared with the host.
    std::uint32_t m_elements;
    std::unique_ptr<SharedBlocks> m_blocks;
    std::uint32_t m_slots = 0;
    std::int32_t m_announced = 0;  // blocks the last QueryBuf announced, not yet asked for
    std::uint32_t m_inFlight = 0;  // block replies asked for and not yet read
    std::uint32_t m_nextSlot = 0;  // the slot the next block reply must name
    std::deque<Block> m_readAhead; // block replies read before the program asked for them
};
