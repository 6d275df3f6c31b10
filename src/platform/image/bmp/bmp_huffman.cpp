/*
 * Decodes fax coding, where a row is a string of run lengths in alternating colours, into a
 * RunWriter. The code words are held as text and expanded, on the first decode, into one look-up
 * table for white and one for black. decodeHuffman1D() peeks 13 bits through a BitReader, looks
 * them up and moves on by the length of the word found, adding make-up runs together until a
 * terminating code closes the run. Bits are consumed only once the word is known to lie inside the
 * data.
 */
#include "platform/image/bmp/bmp_internal.h"

#include "platform/image/bmp/bmp_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gp::bmp::detail {
namespace {

// The fax code words, as written in the coding's tables: terminating codes for runs 0..63, then
// make-up codes for 64, 128, ... 1728, then the extended make-up codes 1792..2560 both colours
// share.
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};
constexpr const char* kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};
constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};
constexpr const char* kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};
constexpr const char* kSharedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};
// Eleven zeros and a one; no run's code word starts with more than seven zeros, so this cannot be
// mistaken for one.
constexpr const char* kEndOfLine = "000000000001";

// Must be no less than the length of any word, since add() shifts by the difference.
constexpr int kLookupBits = 13; // the longest code word

enum class Kind : std::uint8_t { Invalid, Terminating, MakeUp, EndOfLine };

// For an end-of-line word the run is 0. An Invalid entry keeps bits at 0, so its kind has to be
// tested before it is used to move on.
struct Code {
    std::uint16_t run = 0;
    std::uint8_t bits = 0;
    Kind kind = Kind::Invalid;
};

// Every 13-bit window maps to the code word it starts with, so decoding is one look-up a code.
class CodeTable {
  public:
    // A word's place in its array gives its run: the third make-up word stands for 64 * 3 = 192
    // pixels, the last shared one for 1792 + 64 * 12 = 2560.
    CodeTable(const char* const (&terminating)[64], const char* const (&makeUp)[27])
        : m_codes(std::size_t(1) << kLookupBits) {
        for (int i = 0; i < 64; ++i)
            add(terminating[i], {std::uint16_t(i), 0, Kind::Terminating});
        for (int i = 0; i < 27; ++i)
            add(makeUp[i], {std::uint16_t(64 * (i + 1)), 0, Kind::MakeUp});
        for (int i = 0; i < 13; ++i)
            add(kSharedMakeUp[i], {std::uint16_t(1792 + 64 * i), 0, Kind::MakeUp});
        add(kEndOfLine, {0, 0, Kind::EndOfLine});
    }
    const Code& operator[](std::uint32_t window) const { return m_codes[window]; }

  private:
    void add(const char* word, Code code) {
        const int bits = int(std::strlen(word));
        std::uint32_t value = 0;
        for (int k = 0; k < bits; ++k)
            value = value << 1 | std::uint32_t(word[k] == '1');
        code.bits = std::uint8_t(bits);
        // The word fills the top bits of the window and whatever follows it takes every value:
        // "0111" is 7 in 4 bits, so it owns the 512 entries from 7 << 9 = 3584 on. No word is the
        // start of another, so these ranges never overlap and the order of the add() calls does
        // not matter.
        const std::uint32_t first = value << (kLookupBits - bits);
        std::fill_n(m_codes.begin() + first, std::size_t(1) << (kLookupBits - bits), code);
    }
    std::vector<Code> m_codes;
};

// Most significant bit first. Reads past the end see zeros, so a code word is only trusted when
// it ends inside the data: a cut one would otherwise read as a different, shorter word.
class BitReader {
  public:
    explicit BitReader(Bytes data) : m_data(data), m_bitCount(data.size() * 8) {}
    // The min() keeps the unsigned subtraction from wrapping should the position be past the end.
    bool has(int bits) const {
        return m_bitCount - std::min(m_bit, m_bitCount) >= std::size_t(bits);
    }
    // Three bytes hold the up to 7 bits already used in the first one plus a window of up to 17.
    // At bit 13, the window starts in byte 1: shifting left by 5 and masking to 24 bits drops the
    // used ones, and the right shift leaves the wanted bits at the bottom.
    std::uint32_t peek(int bits) const {
        std::uint32_t window = 0;
        const std::size_t byte = m_bit / 8;
        for (std::size_t k = 0; k < 3; ++k)
            window = window << 8 | (byte + k < m_data.size() ? m_data[byte + k] : 0u);
        return (window << (m_bit % 8) & 0xffffffu) >> (24 - bits);
    }
    void skip(int bits) { m_bit += std::size_t(bits); }

  private:
    Bytes m_data;
    std::size_t m_bitCount;
    std::size_t m_bit = 0;
};

// Fill bits (zeros) and end-of-line words may come between rows.
void skipLineBreaks(BitReader& in) {
    // Zeros go one bit at a time, so fill of any length is passed until the closing 1 lines up as
    // the twelfth bit. Several end-of-line words in a row are all skipped.
    while (in.has(12)) {
        const std::uint32_t next = in.peek(12);
        if (next == 0)
            in.skip(1);
        else if (next == 1)
            in.skip(12);
        else
            return;
    }
}

} // namespace

std::int64_t maxHuffmanPixels(std::size_t bytes) {
    // The densest code word is the 12-bit make-up code for 2560 pixels.
    return std::int64_t(bytes) * 8 * 2560 / 12 + 2560;
}

// Returns early on an invalid or cut code word, leaving the rest of the picture unwritten; the
// writer's finish() is what fills it.
void decodeHuffman1D(Bytes data, const Palette& palette, RunWriter& out) {
    // Built once, on the first call, and only read afterwards.
    static const CodeTable white(kWhiteTerminating, kWhiteMakeUp);
    static const CodeTable black(kBlackTerminating, kBlackMakeUp);
    BitReader in(data);
    for (; !out.done(); out.endLine()) {
        skipLineBreaks(in);
        // Rows start white; white draws palette entry 0 and black entry 1.
        for (int colour = 0; !out.lineFull(); colour ^= 1) {
            // As white comes first, a row that begins with black opens with the white word for a
            // run of 0.
            const CodeTable& table = colour ? black : white;
            int run = 0;
            Kind kind = Kind::MakeUp;
            // A white run of 200 is "010111" (192, make-up) and then "10011" (8, terminating);
            // only the terminating code ends the loop.
            while (kind == Kind::MakeUp) {
                const Code& code = table[in.peek(kLookupBits)];
                kind = code.kind;
                if (kind == Kind::Invalid || !in.has(code.bits))
                    return;
                // The word is not consumed here: skipLineBreaks() takes it before the next row.
                if (kind == Kind::EndOfLine)
                    break;
                in.skip(code.bits);
                // The cap keeps an endless chain of make-up codes from overflowing the sum; fill()
                // clips the run to the row anyway.
                run = std::min(run + code.run, kMaxDimension);
            }
            out.fill(run, palette[colour]);
            // A line that ends early leaves the rest of its row undefined.
            if (kind == Kind::EndOfLine)
                break;
        }
    }
}

} // namespace gp::bmp::detail
