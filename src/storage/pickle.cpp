/*
 * Reads and writes stored objects in the runtime's serialized format, limited to plain data: None,
 * booleans, integers, floats, texts, byte strings, lists, tuples and dictionaries. PickleReader
 * makes two passes over the bytes. scan() walks every opcode without building anything: it refuses
 * those that would look up names, call or build objects, or hold sets and buffers, checks each
 * length against the data, and collects the memo indices some GET reads. run() then replays the
 * stream on a value stack divided by marks, keeping only those memo entries, while limits on
 * nesting depth, total weight and copied bytes stop a small input from unfolding into a huge
 * value. PickleWriter writes protocol 3 through an explicit stack of frames instead of recursion,
 * batching items under marks and memoizing containers held by more than one value; pickleLoads and
 * pickleDumps wrap the two, and both report failure by throwing PickleError.
 */
#include "storage/pickle.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "storage/pyvalue_p.h"

namespace gantrel {
namespace detail {

namespace {

// Opcodes of the stored-object format (all protocols).
enum Op : unsigned char {
    MARK = '(',
    STOP = '.',
    POP = '0',
    POP_MARK = '1',
    DUP = '2',
    FLOAT = 'F',
    INT = 'I',
    BININT = 'J',
    BININT1 = 'K',
    LONG = 'L',
    BININT2 = 'M',
    NONE = 'N',
    PERSID = 'P',
    BINPERSID = 'Q',
    REDUCE = 'R',
    STRING = 'S',
    BINSTRING = 'T',
    SHORT_BINSTRING = 'U',
    UNICODE = 'V',
    BINUNICODE = 'X',
    APPEND = 'a',
    BUILD = 'b',
    GLOBAL = 'c',
    DICT = 'd',
    EMPTY_DICT = '}',
    APPENDS = 'e',
    GET = 'g',
    BINGET = 'h',
    INST = 'i',
    LONG_BINGET = 'j',
    LIST = 'l',
    EMPTY_LIST = ']',
    OBJ = 'o',
    PUT = 'p',
    BINPUT = 'q',
    LONG_BINPUT = 'r',
    SETITEM = 's',
    TUPLE = 't',
    EMPTY_TUPLE = ')',
    SETITEMS = 'u',
    BINFLOAT = 'G',
    // From here on the opcodes are single bytes at 0x80 and above rather than printable
    // characters.
    PROTO = 0x80,
    NEWOBJ = 0x81,
    EXT1 = 0x82,
    EXT2 = 0x83,
    EXT4 = 0x84,
    TUPLE1 = 0x85,
    TUPLE2 = 0x86,
    TUPLE3 = 0x87,
    NEWTRUE = 0x88,
    NEWFALSE = 0x89,
    LONG1 = 0x8a,
    LONG4 = 0x8b,
    BINBYTES = 'B',
    SHORT_BINBYTES = 'C',
    SHORT_BINUNICODE = 0x8c,
    BINUNICODE8 = 0x8d,
    BINBYTES8 = 0x8e,
    EMPTY_SET = 0x8f,
    ADDITEMS = 0x90,
    FROZENSET = 0x91,
    NEWOBJ_EX = 0x92,
    STACK_GLOBAL = 0x93,
    MEMOIZE = 0x94,
    FRAME = 0x95,
    BYTEARRAY8 = 0x96,
    NEXT_BUFFER = 0x97,
    READONLY_BUFFER = 0x98,
};

// run() refuses a PROTO byte above this; scan() only skips over it.
constexpr int kHighestProtocol = 5;
// The runtime refuses to convert longer decimal integers, and so do we: the
// conversion is quadratic.
constexpr std::size_t kMaxDecimalDigits = 4300;

// Names only the opcodes that scan() refuses by name, for its error text; every other opcode gives
// "?", which no refusal uses.
const char* opName(unsigned char op) {
    switch (op) {
    case GLOBAL: return "GLOBAL";
    case STACK_GLOBAL: return "STACK_GLOBAL";
    case INST: return "INST";
    case REDUCE: return "REDUCE";
    case BUILD: return "BUILD";
    case OBJ: return "OBJ";
    case NEWOBJ: return "NEWOBJ";
    case NEWOBJ_EX: return "NEWOBJ_EX";
    case PERSID: return "PERSID";
    case BINPERSID: return "BINPERSID";
    case EXT1: return "EXT1";
    case EXT2: return "EXT2";
    case EXT4: return "EXT4";
    case EMPTY_SET: return "EMPTY_SET";
    case ADDITEMS: return "ADDITEMS";
    case FROZENSET: return "FROZENSET";
    case BYTEARRAY8: return "BYTEARRAY8";
    case NEXT_BUFFER: return "NEXT_BUFFER";
    case READONLY_BUFFER: return "READONLY_BUFFER";
    default: return "?";
    }
}

// Little-endian readers for fixed-size arguments; callers pass pointers from take(), which has
// already checked that the bytes are there.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t le64(const unsigned char* p) {
    return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// UTF-8 as the runtime writes it for its texts: lone surrogates pass
// (U+D800..U+DFFF as three bytes), overlong forms and values beyond U+10FFFF
// do not.
bool validUtf8(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            // Any byte with its top bit set ends the fast run and is checked byte by byte below;
            // memcpy avoids an unaligned load.
            if (w & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        // C0 and C1 would only start overlong two-byte forms, F5 and above values past U+10FFFF,
        // and 80..BF cannot start a sequence, so all of these are refused.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            // After E0 the second byte must be A0 or more, or the three bytes would encode a value
            // below U+0800; ED is not narrowed, which is what lets surrogates pass.
            if (c == 0xE0)
                lo = 0xA0;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            // After F0 the second byte must be 90 or more (below would be under U+10000), after F4
            // at most 8F (above would be past U+10FFFF).
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            return false;
        }
        // The whole sequence must fit before its continuation bytes are read.
        if (n - i < len)
            return false;
        if (s[i + 1] < lo || s[i + 1] > hi)
            return false;
        // Bytes after the second only need to be continuation bytes, 80..BF.
        for (std::size_t k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
        i += len;
    }
    return true;
}

// Encodes one code point; e.g. U+00E9 gives C3 A9. Surrogate values are encoded like any other
// three-byte value.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hexDigit(unsigned char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

class PickleReader {
public:
    // Copies may reach eight times the input size plus 32 MiB; e.g. a 1 MiB input may cause 40 MiB
    // of copied texts, byte strings and big integers.
    explicit PickleReader(std::string_view data)
        : begin_(reinterpret_cast<const unsigned char*>(data.data())),
          end_(begin_ + data.size()),
          p_(begin_),
          copyLimit_(static_cast<std::uint64_t>(data.size()) * 8 + kCopyAllowance) {}

    // scan() must run first: it refuses bad opcodes before any value is built, and fills
    // referenced_ and mixedMemo_, which run() needs to decide what the memo keeps.
    PyValue load() {
        scan();
        return run();
    }

private:
    using Tag = PyValue::Tag;
    using Node = PyValue::Node;
    using ListNode = PyValue::ListNode;
    using DictNode = PyValue::DictNode;

    // Reports the offset of the opcode being handled (opPos_), not the byte where reading stopped,
    // so a bad argument is blamed on its opcode.
    [[noreturn]] void fail(const std::string& what) const {
        throw PickleError("stored object refused: " + what + " (at byte " +
                          std::to_string(opPos_ - begin_) + ")");
    }
    [[noreturn]] void truncated() const { fail("the data ends early (truncated)"); }

    // --- argument decoding --------------------------------------------------------

    const unsigned char* take(std::uint64_t n) {
        // Lengths are checked against what is left before anything is
        // allocated for them.
        if (n > static_cast<std::uint64_t>(end_ - p_))
            truncated();
        const unsigned char* at = p_;
        p_ += n;
        return at;
    }
    // Returns the text up to the next newline, without it, and moves past the newline; when no
    // newline follows, the data counts as truncated.
    std::string_view line() {
        const void* nl = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
        if (!nl)
            truncated();
        const auto* at = p_;
        p_ = static_cast<const unsigned char*>(nl) + 1;
        return {reinterpret_cast<const char*>(at), static_cast<std::size_t>(p_ - at - 1)};
    }
    // PUT and GET indices: unsigned decimal digits filling the whole line; a sign, a space, an
    // empty line or a value past 64 bits is refused.
    std::uint64_t lineIndex() {
        const std::string_view s = line();
        std::uint64_t v = 0;
        auto res = std::from_chars(s.data(), s.data() + s.size(), v, 10);
        if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
            fail("memo index is not a decimal number");
        return v;
    }

    // --- pass 1: structure, refusals, memo references -------------------------------

    void scan() {
        // The start of the opcodes, restored at the end so that run() reads the same stream from
        // the beginning.
        const unsigned char* p = p_;
        // Every memo index some GET form reads, collected in stream order and sorted afterwards.
        std::vector<std::uint64_t> gets;
        // Opcodes with no or a fixed-size argument take the short road: one
        // table look-up, no jump through the switch.
        static const std::array<std::int8_t, 256> fixedArg = [] {
            std::array<std::int8_t, 256> t{};
            t.fill(-1);
            for (unsigned char op : {MARK, POP, POP_MARK, DUP, NONE, NEWTRUE, NEWFALSE, APPEND, APPENDS,
                                     SETITEM, SETITEMS, DICT, LIST, TUPLE, EMPTY_DICT, EMPTY_LIST,
                                     EMPTY_TUPLE, TUPLE1, TUPLE2, TUPLE3, MEMOIZE})
                t[op] = 0;
            // One-byte arguments: BININT1's value, the protocol number and BINPUT's index.
            for (unsigned char op : {BININT1, PROTO, BINPUT})
                t[op] = 1;
            t[BININT2] = 2;
            t[BININT] = 4;
            t[LONG_BINPUT] = 4;
            t[BINFLOAT] = 8;
            return t;
        }();
        // The same, packed for the inner loop below: the opcode's whole
        // length (0 for the rest) and which memo forms it uses.
        constexpr unsigned kPutForm = 1, kMemoizeForm = 2;
        // Low four bits give the bytes to step over, opcode included (1 to 9); the high bits hold
        // kPutForm or kMemoizeForm. E.g. LONG_BINPUT is 5 | 0x10 and BINFLOAT is 9.
        static const std::array<std::uint8_t, 256> fastStep = [] {
            std::array<std::uint8_t, 256> t{};
            for (int op = 0; op < 256; ++op)
                if (fixedArg[op] >= 0)
                    t[op] = static_cast<std::uint8_t>(1 + fixedArg[op]);
            t[BINPUT] |= kPutForm << 4;
            t[LONG_BINPUT] |= kPutForm << 4;
            t[MEMOIZE] |= kMemoizeForm << 4;
            return t;
        }();
        // BINFLOAT, at 1 + 8 bytes, is the longest fixed opcode; with more than nine bytes left,
        // no fast step can land past the end.
        constexpr std::ptrdiff_t kLongestFixed = 9;
        unsigned forms = 0;
        // Fixed opcodes met on the slow path, for the memo check after the loop; the fast path
        // records them in forms instead.
        std::array<bool, 256> seen{};
        for (;;) {
            // Most of a table is such opcodes. While any of them fits in what
            // is left, the only work per opcode is the step to the next: no
            // bounds check, no store.
            {
                const unsigned char* q = p_;
                while (end_ - q > kLongestFixed) {
                    const std::uint8_t e = fastStep[*q];
                    if (e == 0)
                        break;
                    // Only the memo bits matter in the end: forms is shifted right by four,
                    // dropping the step lengths that are OR-ed in as well.
                    forms |= e;
                    q += e & 15;
                }
                p_ = q;
            }
            // Running out of bytes without a STOP: the data is empty or cut off.
            if (p_ >= end_) {
                opPos_ = p_;
                if (p_ == begin_)
                    fail("the data is empty");
                fail("the data ends before its STOP opcode (truncated)");
            }
            const unsigned char op = *p_;
            // Within the last nine bytes a fixed opcode is checked here instead: its whole
            // argument must lie before end_.
            const std::int8_t n = fixedArg[op];
            if (n >= 0) {
                seen[op] = true;
                // This is true when fewer than 1 + n bytes remain; e.g. a BININT (n = 4) with only
                // four bytes left is truncated.
                if (end_ - p_ <= n) {
                    opPos_ = p_;
                    truncated();
                }
                p_ += 1 + n;
                continue;
            }
            // opPos_ is set before the argument is read, so errors from take() and line() name
            // this opcode.
            opPos_ = p_++;
            switch (op) {
            // Bytes after STOP are never looked at.
            case STOP: goto done;
            case BINGET: noteGet(gets, *take(1)); break;
            case LONG_BINGET: noteGet(gets, le32(take(4))); break;
            // The frame length must fit in what is left; otherwise frames are ignored and their
            // opcodes read like any others.
            case FRAME: {
                const std::uint64_t n = le64(take(8));
                if (n > static_cast<std::uint64_t>(end_ - p_))
                    truncated();
                break;
            }
            // Line-argument opcodes are only skipped here; their text is parsed, and refused if
            // malformed, in run().
            case INT:
            case LONG:
            case FLOAT:
            case STRING:
            case UNICODE: line(); break;
            // PUT's index is not parsed here, but PUT still marks the stream as using the PUT
            // form, for mixedMemo_.
            case PUT: line(); seen[PUT] = true; break;
            case GET: noteGet(gets, lineIndex()); break;
            case SHORT_BINSTRING:
            case SHORT_BINBYTES:
            case SHORT_BINUNICODE:
            // A one-byte length, then that many bytes; take() refuses a length beyond the data.
            case LONG1: take(*take(1)); break;
            case BINUNICODE:
            case BINBYTES: take(le32(take(4))); break;
            case BINSTRING:
            // These lengths are signed 32-bit; a negative one is refused rather than read as a
            // huge unsigned length.
            case LONG4: {
                const auto n = static_cast<std::int32_t>(le32(take(4)));
                if (n < 0)
                    fail("negative length");
                take(static_cast<std::uint64_t>(n));
                break;
            }
            case BINUNICODE8:
            case BINBYTES8: take(le64(take(8))); break;
            // Refused in the first pass, so nothing is built from a stream that holds any of these
            // anywhere.
            case GLOBAL:
            case STACK_GLOBAL:
            case INST:
            case EXT1:
            case EXT2:
            case EXT4:
                fail(std::string("opcode ") + opName(op) +
                     " would look up a global name; only plain data is read");
            case REDUCE:
            case BUILD:
            case OBJ:
            case NEWOBJ:
            case NEWOBJ_EX:
                fail(std::string("opcode ") + opName(op) +
                     " would call or build an object; only plain data is read");
            case PERSID:
            case BINPERSID:
                fail(std::string("opcode ") + opName(op) +
                     " would ask for an outside object; only plain data is read");
            case EMPTY_SET:
            case ADDITEMS:
            case FROZENSET:
            case BYTEARRAY8:
            case NEXT_BUFFER:
            case READONLY_BUFFER:
                fail(std::string("opcode ") + opName(op) +
                     " holds a set, byte array or buffer, which is not plain data");
            default: {
                // The refused opcode appears as two lower-case hexadecimal digits.
                static const char hex[] = "0123456789abcdef";
                fail(std::string("unknown opcode 0x") + hex[op >> 4] + hex[op & 15]);
            }
            }
        }
    done:
        // Sorted and unique so that slotOf() can binary-search; memo_ and memoSet_ are then sized
        // to one slot per referenced index.
        std::sort(gets.begin(), gets.end());
        gets.erase(std::unique(gets.begin(), gets.end()), gets.end());
        referenced_ = std::move(gets);
        memo_.resize(referenced_.size());
        memoSet_.assign(referenced_.size(), false);
        if (!referenced_.empty()) {
            maxRef_ = referenced_.back();
            // The bitmap covers indices up to maxRef_, but at most the data size plus 16, so one
            // GET of a huge index cannot force a huge bitmap; larger indices fall back to the
            // binary search.
            const std::uint64_t dense =
                std::min<std::uint64_t>(maxRef_ + 1, static_cast<std::uint64_t>(end_ - begin_) + 16);
            refBits_.assign(static_cast<std::size_t>(dense), false);
            for (std::uint64_t r : referenced_)
                if (r < dense)
                    refBits_[static_cast<std::size_t>(r)] = true;
        }
        forms >>= 4;
        // Set when a PUT form and MEMOIZE both occur; MEMOIZE's index must then count the distinct
        // indices stored so far, which memoStore() tracks in assigned_.
        mixedMemo_ = ((forms & kPutForm) || seen[PUT] || seen[BINPUT] || seen[LONG_BINPUT]) &&
                     ((forms & kMemoizeForm) || seen[MEMOIZE]);
        p_ = p;
    }

    // A shared text such as a byte order is read many times in a row.
    static void noteGet(std::vector<std::uint64_t>& gets, std::uint64_t idx) {
        // Consecutive reads of one index are noted once; e.g. GETs of 3, 3, 5, 3 note 3, 5, 3,
        // which sorting and dedup later reduce to 3, 5.
        if (gets.empty() || gets.back() != idx)
            gets.push_back(idx);
    }

    // --- memo ----------------------------------------------------------------------------

    // Slot of a memo index that some GET reads, or npos.
    std::size_t slotOf(std::uint64_t idx) const {
        // Cheap refusals first (beyond the largest referenced index, then the bitmap for small
        // indices); only what passes them is binary-searched.
        if (referenced_.empty() || idx > maxRef_)
            return PyValueOps::npos;
        if (idx < refBits_.size() && !refBits_[static_cast<std::size_t>(idx)])
            return PyValueOps::npos;
        auto it = std::lower_bound(referenced_.begin(), referenced_.end(), idx);
        if (it == referenced_.end() || *it != idx)
            return PyValueOps::npos;
        return static_cast<std::size_t>(it - referenced_.begin());
    }

    void memoStore(std::uint64_t idx) {
        // A store with nothing above the fence is refused even when the entry will not be kept, so
        // the stream is checked the same either way.
        requireAbove(1);
        // In mixed streams every distinct stored index counts toward MEMOIZE's next index, read or
        // not; e.g. PUT 0, PUT 0, then MEMOIZE stores at index 1.
        if (mixedMemo_ && assigned_.insert(idx).second)
            ++memoLen_;
        // Entries that no GET reads are not kept at all.
        const std::size_t slot = slotOf(idx);
        if (slot == PyValueOps::npos)
            return;
        // copyOf() counts the bytes of a text, byte string or big integer against copyLimit_.
        memo_[slot] = copyOf(stack_.back());
        memoSet_[slot] = true;
    }

    // MEMOIZE stores the top of the stack at the next index, memoLen_, and advances it.
    void memoize() {
        if (mixedMemo_) {
            memoStore(memoLen_);  // the runtime's index: the number of distinct entries so far
            return;
        }
        if (memoLen_ > maxRef_ || referenced_.empty()) {
            // Past the last entry any GET reads: nothing to keep.
            requireAbove(1);
            ++memoLen_;
            return;
        }
        memoStore(memoLen_);
        ++memoLen_;
    }

    // An index no GET was noted for, or one not yet stored, is refused. The fetched container is
    // exposed, so a later APPEND or SETITEM into it fails.
    void memoGet(std::uint64_t idx) {
        const std::size_t slot = slotOf(idx);
        if (slot == PyValueOps::npos || !memoSet_[slot])
            fail("memo entry " + std::to_string(idx) + " is read before it is stored");
        PyValue v = copyOf(memo_[slot]);
        expose(v);
        stack_.push_back(std::move(v));
    }

    // Texts, byte strings and big integers are copied whole; a file that
    // reaches one long text many times could otherwise fill the memory with
    // copies while the file itself stays small.
    PyValue copyOf(const PyValue& v) {
        // Each PUT, DUP and GET of a long text adds its length; e.g. with a 1 MiB input (limit 40
        // MiB), about forty copies of a 1 MiB text end the read.
        copied_ += heapBytes(v);
        if (copied_ > copyLimit_)
            fail("shared texts, byte strings or integers would be copied into far more memory than "
                 "the data holds");
        return v;
    }

    static std::uint64_t heapBytes(const PyValue& v) {
        if (v.isText())
            return v.s_.size() > PyValueOps::kInlineText ? v.s_.size() : 0;
        if (v.tag_ == Tag::Big)
            return bigBytes(*v.big_);
        return 0;
    }
    static std::uint64_t bigBytes(const BigInt& b) {
        return static_cast<std::uint64_t>(b.backend().size()) * sizeof(boost::multiprecision::limb_type);
    }

    // A container reached a second time may no longer change: the runtime's
    // own writer shares only finished containers, and only a change after
    // sharing can make a value contain itself.
    static void expose(PyValue& v) {
        if (v.isContainer())
            v.node()->exposed = true;
    }

    // --- stack ---------------------------------------------------------------------------

    void requireAbove(std::size_t n) const {
        // fence_ is the position of the innermost mark, so opcodes inside a mark cannot consume
        // values below it; e.g. MARK, then one item, then APPEND underflows.
        if (stack_.size() - fence_ < n)
            fail("the stack runs empty (stack underflow)");
    }

    // Returns the stack position of the innermost mark and moves the fence to the next outer mark,
    // or to the bottom when none is left.
    std::size_t popMark() {
        if (marks_.empty())
            fail("no MARK to return to");
        const std::size_t x = marks_.back();
        marks_.pop_back();
        fence_ = marks_.empty() ? 0 : marks_.back();
        return x;
    }

    void truncateStack(std::size_t x) { stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(x), stack_.end()); }

    // --- containers ----------------------------------------------------------------------

    static std::uint32_t depthOf(const PyValue& v) { return v.isContainer() ? v.node()->depth : 0; }
    // Weight stands for the work of walking the value: one per value, and
    // one per eight bytes of a text, byte string or big integer, which
    // hashing, comparing and writing go through whole.
    static std::uint64_t weightOf(const PyValue& v) {
        if (v.isContainer())
            return v.node()->weight;
        if (v.isText())
            return 1 + v.s_.size() / 8;
        if (v.tag_ == Tag::Big)
            return 1 + bigBytes(*v.big_) / 8;
        return 1;
    }

    // Called once per child as it goes into a container. Depth becomes the child's plus one, and
    // weight adds the child's whole weight, so a shared container counts again wherever it is put;
    // e.g. putting one 1000-integer list twice into another raises the outer weight by 2000.
    void account(Node& n, const PyValue& child) {
        const std::uint32_t d = depthOf(child) + 1;
        if (d > n.depth) {
            if (d > kPickleMaxDepth)
                fail("the data nests deeper than " + std::to_string(kPickleMaxDepth) + " levels");
            n.depth = d;
        }
        n.weight += weightOf(child);
        if (n.weight > kPickleMaxWeight)
            fail("shared parts would unfold into far more values than the data holds");
    }

    // Moves the items from `from` up into a new list or tuple node, which is left as the one value
    // in their place; account() checks the limits before anything moves.
    void pushList(Tag tag, std::size_t from) {
        PyValue v;
        v.list_ = PyValueOps::takeListNode();
        v.tag_ = tag;
        ListNode& n = *v.list_;
        for (std::size_t i = from; i < stack_.size(); ++i)
            account(n, stack_[i]);
        n.items.assign(std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(from)),
                       std::make_move_iterator(stack_.end()));
        truncateStack(from);
        stack_.push_back(std::move(v));
    }

    // EMPTY_TUPLE also comes here, building its tuple on the list node type.
    void pushEmpty(Tag tag) {
        PyValue v;
        if (tag == Tag::Dict)
            v.dict_ = new DictNode;
        else
            v.list_ = PyValueOps::takeListNode();
        v.tag_ = tag;
        stack_.push_back(std::move(v));
    }

    // The value below the items must be a list not yet exposed; a tuple is refused as well.
    ListNode& listTarget(PyValue& target) {
        if (target.tag_ != Tag::List)
            fail("APPEND to something that is not a list");
        if (target.list_->exposed)
            fail("a shared list is changed after it was shared (recursive data)");
        return *target.list_;
    }

    DictNode& dictTarget(PyValue& target) {
        if (target.tag_ != Tag::Dict)
            fail("SETITEM to something that is not a dictionary");
        if (target.dict_->exposed)
            fail("a shared dictionary is changed after it was shared (recursive data)");
        return *target.dict_;
    }

    void appendFrom(std::size_t x) {
        // x: position of the first item; the list lies just below it.
        if (x <= fence_)
            fail("the stack runs empty (stack underflow)");
        const std::size_t len = stack_.size();
        // With no items (e.g. MARK directly followed by APPENDS) the target is neither checked nor
        // changed.
        if (len == x)
            return;
        ListNode& n = listTarget(stack_[x - 1]);
        for (std::size_t i = x; i < len; ++i)
            account(n, stack_[i]);
        n.items.insert(n.items.end(), std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(x)),
                       std::make_move_iterator(stack_.end()));
        truncateStack(x);
    }

    void setItem(DictNode& n, PyValue&& key, PyValue&& value) {
        // The hash is computed once and used for both the lookup and the insert.
        std::uint64_t h = 0;
        if (!PyValueOps::keyHash(key, h))
            fail("a list or dictionary is used as a dictionary key (unhashable)");
        const std::size_t pos = PyValueOps::findKey(n, key, h);
        if (pos != PyValueOps::npos) {
            // The first key stays, its value is replaced.
            n.weight -= weightOf(n.items[pos].second);
            account(n, value);
            n.items[pos].second = std::move(value);
            return;
        }
        account(n, key);
        account(n, value);
        PyValueOps::appendKey(n, std::move(key), std::move(value), h);
    }

    void setItemsFrom(std::size_t x) {
        if (x <= fence_)
            fail("the stack runs empty (stack underflow)");
        const std::size_t len = stack_.size();
        if (len == x)
            return;
        // Items must come in key, value pairs; e.g. MARK k1 v1 k2 SETITEMS is refused.
        if ((len - x) % 2 != 0)
            fail("odd number of items for SETITEMS");
        DictNode& n = dictTarget(stack_[x - 1]);
        // Batches come a thousand at a time: grow by doubling, or every
        // batch moves all the items before it.
        const std::size_t wanted = n.items.size() + (len - x) / 2;
        if (wanted > n.items.capacity())
            n.items.reserve(std::max(wanted, 2 * n.items.capacity()));
        for (std::size_t i = x; i < len; i += 2)
            setItem(n, std::move(stack_[i]), std::move(stack_[i + 1]));
        truncateStack(x);
    }

    // Duplicate keys in one DICT keep the first key and the last value, through setItem().
    void pushDict(std::size_t from) {
        if ((stack_.size() - from) % 2 != 0)
            fail("odd number of items for DICT");
        PyValue v;
        v.dict_ = new DictNode;
        v.tag_ = Tag::Dict;
        DictNode& n = *v.dict_;
        n.items.reserve((stack_.size() - from) / 2);
        for (std::size_t i = from; i < stack_.size(); i += 2)
            setItem(n, std::move(stack_[i]), std::move(stack_[i + 1]));
        truncateStack(from);
        stack_.push_back(std::move(v));
    }

    // --- scalars ---------------------------------------------------------------------------

    void pushBool(bool b) {
        PyValue& v = stack_.emplace_back();
        v.b_ = b;
        v.tag_ = Tag::Bool;
    }

    void pushInt(std::int64_t i) {
        PyValue& v = stack_.emplace_back();
        v.i_ = i;
        v.tag_ = Tag::Int;
    }

    // Placement-new builds the text inside the freshly emplaced value; as in pushBool and pushInt,
    // the tag is set last.
    void pushText(Tag tag, const unsigned char* s, std::size_t n) {
        PyValue& v = stack_.emplace_back();
        new (&v.s_) std::string(PyValueOps::makeText(reinterpret_cast<const char*>(s), n));
        v.tag_ = tag;
    }

    // Texts of SHORT_BINUNICODE, BINUNICODE and BINUNICODE8 must pass validUtf8().
    void pushStr(const unsigned char* s, std::size_t n) {
        if (!validUtf8(s, n))
            fail("text is not valid UTF-8");
        pushText(Tag::Str, s, n);
    }

    // The old STRING forms hold byte strings that the runtime turns into
    // text as ASCII.
    void pushAsciiStr(const unsigned char* s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (s[i] >= 0x80)
                fail("STRING data is not ASCII");
        pushText(Tag::Str, s, n);
    }

    // Little-endian two's complement of any length.
    void pushLong(const unsigned char* s, std::size_t n) {
        if (n <= 8) {
            std::uint64_t v = 0;
            for (std::size_t i = 0; i < n; ++i)
                v |= static_cast<std::uint64_t>(s[i]) << (8 * i);
            // Short values are sign-extended: e.g. the single byte FF gives -1, and an empty
            // argument gives 0.
            if (n > 0 && n < 8 && (s[n - 1] & 0x80))
                v |= ~0ULL << (8 * n);
            pushInt(static_cast<std::int64_t>(v));
            return;
        }
        BigInt b;
        // Beyond eight bytes the value is read unsigned, and 2^(8n) is subtracted when the top bit
        // is set; e.g. nine bytes ending in 0x80 give a negative number.
        boost::multiprecision::import_bits(b, s, s + n, 8, false);
        if (s[n - 1] & 0x80)
            b -= BigInt(1) << (8 * n);
        stack_.push_back(PyValue::integer(b));
    }

    // Plain decimal, as the runtime writes INT and LONG: an optional sign and
    // digits, no leading zeros unless the number is zero.
    PyValue decimal(std::string_view s, bool allowLeadingZeros) {
        std::size_t i = 0;
        bool negative = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
            negative = s[i] == '-';
            ++i;
        }
        const std::string_view digits = s.substr(i);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
            fail("integer is not in plain decimal notation");
        if (digits.size() > kMaxDecimalDigits)
            fail("integer has more than " + std::to_string(kMaxDecimalDigits) + " digits");
        // Leading zeros are refused unless every digit is zero, so "000" passes as 0; INT's
        // two-character booleans ask to skip this check.
        if (!allowLeadingZeros && digits.size() > 1 && digits[0] == '0' &&
            digits.find_first_not_of('0') != std::string_view::npos)
            fail("integer has leading zeros");
        // Eighteen digits always fit in int64, since 999999999999999999 is below 2^63.
        if (digits.size() <= 18) {
            std::int64_t v = 0;
            std::from_chars(digits.data(), digits.data() + digits.size(), v);
            return PyValue::integer(negative ? -v : v);
        }
        BigInt b;
        std::size_t pos = 0;
        // Longer numbers are read in 18-digit chunks with the short head first; e.g. 40 digits go
        // 4, then 18 and 18, multiplying by 10^18 before each full chunk.
        const std::size_t head = digits.size() % 18;
        auto chunk = [&](std::size_t len) {
            std::uint64_t v = 0;
            std::from_chars(digits.data() + pos, digits.data() + pos + len, v);
            pos += len;
            return v;
        };
        if (head)
            b = chunk(head);
        while (pos < digits.size()) {
            b *= 1000000000000000000ULL;
            b += chunk(18);
        }
        if (negative)
            b = -b;
        return PyValue::integer(b);
    }

    void pushIntLine() {
        const std::string_view s = line();
        // "00" and "01" are the booleans of protocols 0 and 1; the runtime
        // treats any two-character 0 or 1 that way.
        PyValue v = decimal(s, s.size() == 2);
        // E.g. "01" gives True and "00" False, while "1" stays the integer 1.
        if (s.size() == 2 && v.tag_ == Tag::Int && (v.i_ == 0 || v.i_ == 1))
            v = PyValue::boolean(v.i_ == 1);
        else if (s.size() > 1 && s[0] == '0')
            fail("integer has leading zeros");
        stack_.push_back(std::move(v));
    }

    void pushLongLine() {
        std::string_view s = line();
        // A trailing L is dropped, e.g. "12L" reads as 12.
        if (!s.empty() && s.back() == 'L')
            s.remove_suffix(1);
        stack_.push_back(decimal(s, false));
    }

    void pushFloatLine() {
        std::string_view s = line();
        const char* first = s.data();
        const char* last = s.data() + s.size();
        bool negative = false;
        if (first != last && (*first == '+' || *first == '-')) {
            negative = *first == '-';
            ++first;
        }
        // The sign is handled here because from_chars accepts no leading '+'; a second sign after
        // the first is refused.
        if (first == last || *first == '+' || *first == '-')
            fail("FLOAT value is not a number");
        double d = 0;
        auto res = std::from_chars(first, last, d);
        // The number must fill the whole line.
        if (res.ptr != last || (res.ec != std::errc() && res.ec != std::errc::result_out_of_range))
            fail("FLOAT value is not a number");
        if (res.ec == std::errc::result_out_of_range) {
            // The runtime refuses a value too large and reads a value too
            // small as zero.
            if (decimalExponent(std::string_view(first, static_cast<std::size_t>(last - first))) > 0)
                fail("FLOAT value is too large");
            d = 0.0;
        }
        PyValue v = PyValue::floating(negative ? -d : d);
        stack_.push_back(std::move(v));
    }

    // Position of the first significant digit relative to the decimal
    // point, for telling overflow from underflow.
    static long long decimalExponent(std::string_view s) {
        // E.g. "123.4e5" gives 3 + 5 = 8, and "0.001e-400" gives -3 - 400 = -403; a positive
        // result means the value was too large.
        long long pos = 0;
        bool seenPoint = false;
        bool seenDigit = false;
        std::size_t i = 0;
        for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
            if (s[i] == '.') {
                seenPoint = true;
            } else if (!seenDigit && s[i] == '0') {
                if (seenPoint)
                    --pos;
            } else if (!seenDigit) {
                seenDigit = true;
                if (seenPoint)
                    --pos;
                else
                    ++pos;
            } else if (!seenPoint) {
                ++pos;
            }
        }
        long long exp = 0;
        if (i < s.size()) {
            std::string_view e = s.substr(i + 1);
            if (!e.empty() && e[0] == '+')
                e.remove_prefix(1);
            std::from_chars(e.data(), e.data() + e.size(), exp);  // saturation is not needed: only the sign matters
        }
        return pos + exp;
    }

    // STRING 'quoted' with the escapes of a byte-string literal.
    void pushQuotedLine() {
        const std::string_view s = line();
        // Both ends must be the same quote, e.g. 'abc' or "abc"; quotes inside the body are kept
        // as written.
        if (s.size() < 2 || s.front() != s.back() || (s.front() != '\'' && s.front() != '"'))
            fail("the STRING argument must be quoted");
        const std::string_view body = s.substr(1, s.size() - 2);
        std::string out;
        out.reserve(body.size());
        for (std::size_t i = 0; i < body.size(); ++i) {
            const char c = body[i];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++i == body.size())
                fail("STRING ends with a lone backslash");
            const char e = body[i];
            switch (e) {
            case '\n': break;
            case '\\': out += '\\'; break;
            case '\'': out += '\''; break;
            case '"': out += '"'; break;
            case 'a': out += '\a'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'v': out += '\v'; break;
            case 'x': {
                if (body.size() - i < 3)
                    fail("invalid \\x escape in STRING");
                const int h = hexDigit(static_cast<unsigned char>(body[i + 1]));
                const int l = hexDigit(static_cast<unsigned char>(body[i + 2]));
                if (h < 0 || l < 0)
                    fail("invalid \\x escape in STRING");
                out += static_cast<char>(h * 16 + l);
                i += 2;
                break;
            }
            default:
                // One to three octal digits, kept to one byte: e.g. \101 gives 'A', and \777 gives
                // 0xFF.
                if (e >= '0' && e <= '7') {
                    int v = e - '0';
                    for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++k)
                        v = v * 8 + (body[++i] - '0');
                    out += static_cast<char>(v & 0xFF);
                } else {
                    out += '\\';  // unknown escapes stay as written
                    out += e;
                }
            }
        }
        // The unescaped bytes must still be ASCII, so e.g. \x80 is refused in pushAsciiStr().
        pushAsciiStr(reinterpret_cast<const unsigned char*>(out.data()), out.size());
    }

    // UNICODE: raw-unicode-escape; bytes are Latin-1 except \uXXXX and
    // \UXXXXXXXX.
    void pushRawUnicodeLine() {
        const std::string_view s = line();
        std::string out;
        out.reserve(s.size());
        for (std::size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i++]);
            // Any other byte, and a backslash that ends the line, is taken as Latin-1: its value
            // becomes the code point.
            if (c != '\\' || i == s.size()) {
                appendUtf8(out, c);
                continue;
            }
            const char e = s[i++];
            std::size_t count = e == 'u' ? 4 : e == 'U' ? 8 : 0;
            // A backslash not followed by u or U is kept together with the next byte; e.g. \n
            // stays two characters.
            if (count == 0) {
                out += '\\';
                appendUtf8(out, static_cast<unsigned char>(e));
                continue;
            }
            if (s.size() - i < count)
                fail("truncated \\u escape in UNICODE");
            std::uint32_t cp = 0;
            for (std::size_t k = 0; k < count; ++k) {
                const int d = hexDigit(static_cast<unsigned char>(s[i + k]));
                if (d < 0)
                    fail("invalid \\u escape in UNICODE");
                cp = cp * 16 + static_cast<std::uint32_t>(d);
            }
            i += count;
            if (cp > 0x10FFFF)
                fail("\\U escape beyond U+10FFFF in UNICODE");
            appendUtf8(out, cp);
        }
        pushText(Tag::Str, reinterpret_cast<const unsigned char*>(out.data()), out.size());
    }

    // --- pass 2: build ---------------------------------------------------------------------

    PyValue run() {
        stack_.reserve(1024);
        // Replays the stream scan() accepted from its first opcode, decoding each argument again.
        for (;;) {
            opPos_ = p_;
            if (p_ >= end_)
                truncated();
            const unsigned char op = *p_++;
            switch (op) {
            case STOP: {
                // The top value is the result; anything below it and any open marks go with the
                // reader.
                requireAbove(1);
                PyValue result = std::move(stack_.back());
                stack_.pop_back();
                return result;
            }
            // Protocols 0 to 5 are accepted; the number changes nothing about how the rest is
            // read.
            case PROTO: {
                const unsigned proto = *take(1);
                if (proto > static_cast<unsigned>(kHighestProtocol))
                    fail("unsupported protocol " + std::to_string(proto));
                break;
            }
            // Frame headers are skipped; scan() already checked that each length fits.
            case FRAME: take(8); break;
            case MARK:
                // The fence moves up to the mark, so until the matching popMark() opcodes see only
                // what lies above it.
                marks_.push_back(stack_.size());
                fence_ = stack_.size();
                break;
            case POP:
                if (!marks_.empty() && marks_.back() == stack_.size()) {
                    popMark();  // the runtime lets POP drop a mark
                } else {
                    requireAbove(1);
                    stack_.pop_back();
                }
                break;
            // Drops the innermost mark and everything above it.
            case POP_MARK: truncateStack(popMark()); break;
            case DUP: {
                // A container duplicated here counts as shared: it is exposed against change, and
                // the writer later writes it once and fetches it from the memo.
                requireAbove(1);
                PyValue v = copyOf(stack_.back());
                expose(v);
                stack_.push_back(std::move(v));
                break;
            }
            case NONE: stack_.emplace_back(); break;
            case NEWTRUE: pushBool(true); break;
            case NEWFALSE: pushBool(false); break;
            // BININT1 and BININT2 are unsigned; BININT is signed 32-bit, e.g. FF FF FF FF gives
            // -1.
            case BININT1: pushInt(*take(1)); break;
            case BININT2: pushInt(le16(take(2))); break;
            case BININT: pushInt(static_cast<std::int32_t>(le32(take(4)))); break;
            case INT: pushIntLine(); break;
            case LONG: pushLongLine(); break;
            case LONG1: {
                const std::size_t n = *take(1);
                pushLong(take(n), n);
                break;
            }
            case LONG4: {
                // n is checked non-negative before the cast, and take() then refuses a length
                // beyond the data.
                const auto n = static_cast<std::int32_t>(le32(take(4)));
                if (n < 0)
                    fail("negative length");
                pushLong(take(static_cast<std::uint32_t>(n)), static_cast<std::uint32_t>(n));
                break;
            }
            case FLOAT: pushFloatLine(); break;
            case BINFLOAT: {
                // Big-endian IEEE double, unlike the little-endian integer arguments.
                const unsigned char* s = take(8);
                std::uint64_t bits = 0;
                for (int i = 0; i < 8; ++i)
                    bits = (bits << 8) | s[i];
                stack_.push_back(PyValue::floating(std::bit_cast<double>(bits)));
                break;
            }
            case SHORT_BINUNICODE: {
                const std::size_t n = *take(1);
                pushStr(take(n), n);
                break;
            }
            case BINUNICODE: {
                const std::size_t n = le32(take(4));
                pushStr(take(n), n);
                break;
            }
            case BINUNICODE8: {
                const std::uint64_t n = le64(take(8));
                // take() checks n against what is left before the cast to size_t, so a 64-bit
                // length cannot wrap on a smaller size_t.
                const unsigned char* s = take(n);
                pushStr(s, static_cast<std::size_t>(n));
                break;
            }
            case SHORT_BINBYTES: {
                const std::size_t n = *take(1);
                pushText(Tag::Bytes, take(n), n);
                break;
            }
            case BINBYTES: {
                const std::size_t n = le32(take(4));
                pushText(Tag::Bytes, take(n), n);
                break;
            }
            case BINBYTES8: {
                const std::uint64_t n = le64(take(8));
                const unsigned char* s = take(n);
                pushText(Tag::Bytes, s, static_cast<std::size_t>(n));
                break;
            }
            case SHORT_BINSTRING: {
                const std::size_t n = *take(1);
                pushAsciiStr(take(n), n);
                break;
            }
            case BINSTRING: {
                const auto n = static_cast<std::int32_t>(le32(take(4)));
                if (n < 0)
                    fail("negative length");
                pushAsciiStr(take(static_cast<std::uint32_t>(n)), static_cast<std::uint32_t>(n));
                break;
            }
            case STRING: pushQuotedLine(); break;
            case UNICODE: pushRawUnicodeLine(); break;
            case EMPTY_LIST: pushEmpty(Tag::List); break;
            case EMPTY_TUPLE: pushEmpty(Tag::Tuple); break;
            case EMPTY_DICT: pushEmpty(Tag::Dict); break;
            // LIST, TUPLE and DICT take everything above the innermost mark.
            case LIST: pushList(Tag::List, popMark()); break;
            case TUPLE: pushList(Tag::Tuple, popMark()); break;
            case TUPLE1:
            case TUPLE2:
            case TUPLE3: {
                // The three opcodes are consecutive, so n is 1, 2 or 3; no mark is used.
                const std::size_t n = op - TUPLE1 + 1u;
                requireAbove(n);
                pushList(Tag::Tuple, stack_.size() - n);
                break;
            }
            case DICT: pushDict(popMark()); break;
            case APPEND:
                // Needs a list and one item above the fence; the item is on top.
                requireAbove(2);
                appendFrom(stack_.size() - 1);
                break;
            case APPENDS: appendFrom(popMark()); break;
            case SETITEM:
                // Needs a dictionary, a key and a value above the fence; e.g. stack [d, k, v]
                // gives setItemsFrom(1).
                requireAbove(3);
                setItemsFrom(stack_.size() - 2);
                break;
            case SETITEMS: setItemsFrom(popMark()); break;
            // Memo indices come from the stream: decimal for PUT, one byte for BINPUT, four for
            // LONG_BINPUT.
            case PUT: memoStore(lineIndex()); break;
            case BINPUT: memoStore(*take(1)); break;
            case LONG_BINPUT: memoStore(le32(take(4))); break;
            case MEMOIZE: memoize(); break;
            case GET: memoGet(lineIndex()); break;
            case BINGET: memoGet(*take(1)); break;
            case LONG_BINGET: memoGet(le32(take(4))); break;
            default:
                // The first pass refused everything else.
                fail("unexpected opcode");
            }
        }
    }

    const unsigned char* const begin_;
    const unsigned char* const end_;
    const unsigned char* p_;
    // Start of the opcode being handled, for error messages.
    const unsigned char* opPos_ = nullptr;
    // Bytes of texts, byte strings and big integers copied by DUP, PUT and
    // GET so far, and how many the data may cause.
    static constexpr std::uint64_t kCopyAllowance = std::uint64_t{32} << 20;
    const std::uint64_t copyLimit_;
    std::uint64_t copied_ = 0;

    std::vector<PyValue> stack_;
    // Stack positions of the open marks, innermost last.
    std::vector<std::size_t> marks_;
    // Position of the innermost mark, or 0; requireAbove() counts from here.
    std::size_t fence_ = 0;

    // Memo: only the entries some GET reads are kept.
    std::vector<std::uint64_t> referenced_;  // sorted
    std::uint64_t maxRef_ = 0;
    std::vector<bool> refBits_;  // fast "not referenced" for small indices
    std::vector<PyValue> memo_;  // parallel to referenced_
    std::vector<bool> memoSet_;
    bool mixedMemo_ = false;  // PUT and MEMOIZE in one stream: MEMOIZE counts distinct entries
    // Distinct indices stored so far, used only when mixedMemo_ is set.
    std::unordered_set<std::uint64_t> assigned_;
    // The index the next MEMOIZE uses.
    std::uint64_t memoLen_ = 0;
};

// Protocol 3. Texts are written where they occur; a container that several
// parts of the value share (as the reader leaves a container reached through
// DUP or the memo) is written once and then fetched from the memo, so a
// value that unfolds into far more than it holds in memory is written at its
// size in memory.
class PickleWriter {
public:
    // emit() writes scalars at once and pushes a frame for each container; the loop then drives
    // step() until every container is closed, so deep nesting does not recurse.
    std::string write(const PyValue& root) {
        // PROTO with protocol 3.
        out_ += "\x80\x03";
        emit(root);
        while (!frames_.empty())
            step();
        out_ += static_cast<char>(STOP);
        // The buffer is moved out, so a writer writes one value.
        return std::move(out_);
    }

private:
    using Tag = PyValue::Tag;
    // Items per MARK-delimited APPENDS or SETITEMS batch.
    static constexpr std::size_t kBatch = 1000;

    // One container being written: the value, its slot count and the next slot to emit.
    struct Frame {
        const PyValue* v;
        std::size_t slots;  // items; key and value count as two for a dictionary
        std::size_t next = 0;
    };

    void put(unsigned char c) { out_ += static_cast<char>(c); }
    void putLe(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            put(static_cast<unsigned char>(v >> (8 * i)));
    }

    // Shortest two's complement, little-endian; the runtime reads it back as
    // the same integer.
    static void trimTwosComplement(std::vector<unsigned char>& b) {
        // Drops a top byte that only repeats the sign of the byte below; e.g. 128 trims from eight
        // bytes to 80 00, and -128 to 80.
        while (b.size() > 1) {
            const unsigned char top = b.back();
            const unsigned char below = b[b.size() - 2];
            if ((top == 0x00 && !(below & 0x80)) || (top == 0xFF && (below & 0x80)))
                b.pop_back();
            else
                break;
        }
    }

    void putLong(std::vector<unsigned char>& b) {
        trimTwosComplement(b);
        // Up to 255 bytes use LONG1; longer ones use LONG4, whose four-byte length is signed,
        // hence the int32 bound.
        if (b.size() < 256) {
            put(LONG1);
            put(static_cast<unsigned char>(b.size()));
        } else {
            if (b.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
                throw PickleError("integer too large to store");
            put(LONG4);
            putLe(b.size(), 4);
        }
        out_.append(reinterpret_cast<const char*>(b.data()), b.size());
    }

    // Takes the smallest form that holds the value; BININT1 and BININT2 hold only non-negative
    // values, so e.g. -1 takes BININT and 2^40 goes through LONG1.
    void putInt(std::int64_t i) {
        if (i >= 0 && i <= 0xFF) {
            put(BININT1);
            put(static_cast<unsigned char>(i));
        } else if (i >= 0 && i <= 0xFFFF) {
            put(BININT2);
            putLe(static_cast<std::uint64_t>(i), 2);
        } else if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max()) {
            put(BININT);
            putLe(static_cast<std::uint64_t>(i), 4);
        } else {
            std::vector<unsigned char> b(8);
            for (int k = 0; k < 8; ++k)
                b[k] = static_cast<unsigned char>(static_cast<std::uint64_t>(i) >> (8 * k));
            putLong(b);
        }
    }

    void putBig(const BigInt& v) {
        std::vector<unsigned char> b;
        // Exports the magnitude and adds a zero byte so the top bit is clear; for a negative value
        // it then negates all bytes. E.g. -256: 00 01 00 becomes 00 FF FF, trimmed to 00 FF.
        const BigInt magnitude = abs(v);
        boost::multiprecision::export_bits(magnitude, std::back_inserter(b), 8, false);
        b.push_back(0);  // room for the sign
        if (v < 0) {
            // Two's complement of the magnitude: invert and add one.
            unsigned carry = 1;
            for (unsigned char& c : b) {
                const unsigned s = static_cast<unsigned char>(~c) + carry;
                c = static_cast<unsigned char>(s);
                carry = s >> 8;
            }
        }
        putLong(b);
    }

    void putText(unsigned char shortOp, unsigned char longOp, const std::string& s) {
        // BINUNICODE and BINBYTES carry a four-byte unsigned length. A shortOp of 0 always selects
        // the long form; texts use it, as SHORT_BINUNICODE is not part of protocol 3.
        if (s.size() > 0xFFFFFFFFULL)
            throw PickleError("text or byte string of 4 GiB or more cannot be stored in protocol 3");
        if (shortOp && s.size() < 256) {
            put(shortOp);
            put(static_cast<unsigned char>(s.size()));
        } else {
            put(longOp);
            putLe(s.size(), 4);
        }
        out_ += s;
    }

    void emit(const PyValue& v) {
        switch (v.tag_) {
        case Tag::None: put(NONE); return;
        case Tag::Bool: put(v.b_ ? NEWTRUE : NEWFALSE); return;
        case Tag::Int: putInt(v.i_); return;
        case Tag::Big: putBig(*v.big_); return;
        case Tag::Float: {
            put(BINFLOAT);
            const auto bits = std::bit_cast<std::uint64_t>(v.f_);
            for (int i = 7; i >= 0; --i)
                put(static_cast<unsigned char>(bits >> (8 * i)));
            return;
        }
        case Tag::Str:
            // Texts are checked again before writing, so a text validUtf8() refuses throws here
            // instead of producing data the reader would refuse.
            if (!validUtf8(reinterpret_cast<const unsigned char*>(v.s_.data()), v.s_.size()))
                throw PickleError("text is not valid UTF-8 and cannot be stored");
            putText(0, BINUNICODE, v.s_);
            return;
        case Tag::Bytes: putText(SHORT_BINBYTES, BINBYTES, v.s_); return;
        case Tag::List: {
            // A shared list already written is fetched; otherwise it is written empty, memoized at
            // once and filled by step().
            if (fetchShared(v))
                return;
            put(EMPTY_LIST);
            keepShared(v);
            push(v, v.list_->items.size());
            return;
        }
        case Tag::Tuple: {
            const std::size_t n = v.list_->items.size();
            // An empty tuple is written directly and never memoized. Tuples of more than three
            // items get a MARK before their items; one to three close with TUPLE1..TUPLE3.
            if (n == 0) {
                put(EMPTY_TUPLE);
                return;
            }
            if (fetchShared(v))
                return;
            if (n > 3)
                put(MARK);
            push(v, n);
            return;
        }
        case Tag::Dict:
            if (fetchShared(v))
                return;
            put(EMPTY_DICT);
            keepShared(v);
            push(v, 2 * v.dict_->items.size());
            return;
        }
    }

    // A container held by more than one value; lists and dictionaries are
    // kept right after they are made, as the runtime does, tuples once
    // closed. A value has no cycles, so nothing fetches a container that is
    // still being written.
    static bool isShared(const PyValue& v) { return v.node()->refs.load(std::memory_order_relaxed) > 1; }

    // Only shared nodes enter the memo, so an unshared container is never looked up.
    bool fetchShared(const PyValue& v) {
        if (!isShared(v))
            return false;
        const auto it = memo_.find(v.node());
        if (it == memo_.end())
            return false;
        if (it->second < 256) {
            put(BINGET);
            put(static_cast<unsigned char>(it->second));
        } else {
            put(LONG_BINGET);
            putLe(it->second, 4);
        }
        return true;
    }

    void keepShared(const PyValue& v) {
        // Once the next index would not fit 32 bits, no more entries are added, and later places
        // of such containers are written out in full.
        if (!isShared(v) || memo_.size() >= std::numeric_limits<std::uint32_t>::max())
            return;
        const auto index = static_cast<std::uint32_t>(memo_.size());
        if (!memo_.emplace(v.node(), index).second)
            return;
        // Indices below 256 use the one-byte BINPUT.
        if (index < 256) {
            put(BINPUT);
            put(static_cast<unsigned char>(index));
        } else {
            put(LONG_BINPUT);
            putLe(index, 4);
        }
    }

    void push(const PyValue& v, std::size_t slots) {
        // Throws rather than let more than kPickleMaxDepth containers be open at once.
        if (frames_.size() >= kPickleMaxDepth)
            throw PickleError("value nests deeper than " + std::to_string(kPickleMaxDepth) +
                              " levels or contains itself");
        frames_.push_back({&v, slots});
    }

    // One step of the depth-first walk: close the previous item's batch,
    // then start the next item or finish the container.
    void step() {
        Frame& f = frames_.back();
        const PyValue& v = *f.v;
        const std::size_t k = f.next;
        // afterSlot() handles the slot written in the previous step, now that its whole value,
        // nested containers included, has been emitted.
        if (k > 0)
            afterSlot(v.tag_, k - 1, f.slots);
        if (k == f.slots) {
            if (v.tag_ == Tag::Tuple) {
                static const unsigned char close[] = {TUPLE1, TUPLE2, TUPLE3};
                // E.g. a 5-tuple ends with TUPLE, matching the MARK written in emit().
                put(f.slots <= 3 ? close[f.slots - 1] : static_cast<unsigned char>(TUPLE));
                keepShared(v);  // a tuple exists only once it is closed
            }
            frames_.pop_back();
            return;
        }
        // f.next moves on before emit(), because emit() may push a frame and reallocate frames_,
        // leaving f dangling.
        ++f.next;
        if (v.tag_ == Tag::Dict) {
            const auto& item = v.dict_->items[k / 2];
            // A MARK opens each batch of up to 1000 pairs that has more than one pair left; e.g.
            // 1001 pairs give MARK, 1000 pairs, SETITEMS, then the last pair and SETITEM.
            if (k % 2 == 0 && (k / 2) % kBatch == 0 && f.slots / 2 - k / 2 > 1)
                put(MARK);
            emit(k % 2 == 0 ? item.first : item.second);  // may invalidate f
            return;
        }
        // Lists batch the same way: a lone last item goes without a MARK and closes with APPEND.
        if (v.tag_ == Tag::List && k % kBatch == 0 && f.slots - k > 1)
            put(MARK);
        emit(v.list_->items[k]);  // may invalidate f
    }

    // k is the slot just finished. A list batch closes with APPEND after a lone item, otherwise
    // with APPENDS; dictionaries close only after a value slot (odd k).
    void afterSlot(Tag tag, std::size_t k, std::size_t slots) {
        if (tag == Tag::List) {
            if ((k + 1) % kBatch == 0 || k + 1 == slots)
                put(k % kBatch == 0 ? APPEND : APPENDS);
        } else if (tag == Tag::Dict && k % 2 == 1) {
            const std::size_t pair = k / 2;
            if ((pair + 1) % kBatch == 0 || pair + 1 == slots / 2)
                put(pair % kBatch == 0 ? SETITEM : SETITEMS);
        }
    }

    std::string out_;
    std::vector<Frame> frames_;
    // Each shared container written so far, keyed by node, with its memo index; indices run from 0
    // in order.
    std::unordered_map<const PyValue::Node*, std::uint32_t> memo_;
};

}  // namespace detail

// A fresh reader per call; refused data throws PickleError.
PyValue pickleLoads(std::string_view data) { return detail::PickleReader(data).load(); }

// Throws PickleError when the value cannot be stored.
std::string pickleDumps(const PyValue& value) { return detail::PickleWriter().write(value); }

}  // namespace gantrel
