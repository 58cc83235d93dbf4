/*
 * Reads a stored object in two passes over the same bytes. scan walks every opcode up to STOP
 * without building anything: it checks that each argument fits in the data, refuses opcodes
 * outside plain data, lists the memo indices that GET forms read, and notes whether PUT and
 * MEMOIZE forms are mixed. run then starts again at the first byte and builds values on a stack
 * divided by marks, keeping only the memo entries some GET reads. Each container carries its depth
 * and weight as it fills, and each DUP, PUT or GET counts the heap bytes it copies against a limit
 * set by the input's size.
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

#include "storage/pickleops.h"
#include "storage/pickletext.h"
#include "storage/pyvalue_p.h"

namespace gantrel {
namespace detail {

// Holds the cursor, the stack with its marks, and the memo for one input. run relies on the tables
// scan leaves behind, so load calls them in that order.
class PickleReader {
public:
    // Copies may reach eight bytes per input byte plus kCopyAllowance. Example: a 1000-byte input
    // may copy 8000 bytes plus the allowance.
    explicit PickleReader(std::string_view data)
        : begin_(reinterpret_cast<const unsigned char*>(data.data())),
          end_(begin_ + data.size()),
          p_(begin_),
          copyLimit_(static_cast<std::uint64_t>(data.size()) * 8 + kCopyAllowance) {}

    PyValue load() {
        scan();
        return run();
    }

private:
    using Tag = PyValue::Tag;
    using Node = PyValue::Node;
    using ListNode = PyValue::ListNode;
    using DictNode = PyValue::DictNode;

    // Every refusal throws. The position given is that of the opcode being handled, which is set
    // in opPos_ before its arguments are read.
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
    // Returns the bytes up to the next newline, without the newline, and moves past it. If no
    // newline is left, the data counts as truncated. Example: the bytes 1, 2 and a newline give
    // the view "12".
    std::string_view line() {
        const void* nl = std::memchr(p_, '\n', static_cast<std::size_t>(end_ - p_));
        if (!nl)
            truncated();
        const auto* at = p_;
        p_ = static_cast<const unsigned char*>(nl) + 1;
        return {reinterpret_cast<const char*>(at), static_cast<std::size_t>(p_ - at - 1)};
    }
    std::uint64_t lineIndex() {
        const std::string_view s = line();
        std::uint64_t v = 0;
        auto res = std::from_chars(s.data(), s.data() + s.size(), v, 10);
        // from_chars takes no sign or space here, so only decimal digits filling the whole line
        // pass. A value beyond 64 bits sets an error and is refused too.
        if (s.empty() || res.ec != std::errc() || res.ptr != s.data() + s.size())
            fail("memo index is not a decimal number");
        return v;
    }

    // --- pass 1: structure, refusals, memo references -------------------------------

    void scan() {
        // Keeps the start so run can read the same bytes again. gets collects the memo indices
        // read by GET, BINGET and LONG_BINGET.
        const unsigned char* p = p_;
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
        static const std::array<std::uint8_t, 256> fastStep = [] {
            std::array<std::uint8_t, 256> t{};
            for (int op = 0; op < 256; ++op)
                if (fixedArg[op] >= 0)
                    t[op] = static_cast<std::uint8_t>(1 + fixedArg[op]);
            // The low four bits hold the step, which is 1 plus the argument length (at most 9, for
            // BINFLOAT). The high four bits hold the memo form. Example: BINPUT becomes 0x12, a
            // two-byte step with kPutForm.
            t[BINPUT] |= kPutForm << 4;
            t[LONG_BINPUT] |= kPutForm << 4;
            t[MEMOIZE] |= kMemoizeForm << 4;
            return t;
        }();
        // BINFLOAT's opcode byte plus eight argument bytes is the longest fixed step. So while
        // more than nine bytes remain, no step can run past the end.
        constexpr std::ptrdiff_t kLongestFixed = 9;
        // Collects the high bits of every fast step. The step lengths ORed into the low bits are
        // shifted away at the end.
        unsigned forms = 0;
        // Marks fixed-size opcodes met outside the fast loop, and PUT. The fast loop records its
        // memo forms in forms instead.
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
                    forms |= e;
                    q += e & 15;
                }
                p_ = q;
            }
            if (p_ >= end_) {
                opPos_ = p_;
                if (p_ == begin_)
                    fail("the data is empty");
                fail("the data ends before its STOP opcode (truncated)");
            }
            const unsigned char op = *p_;
            const std::int8_t n = fixedArg[op];
            if (n >= 0) {
                seen[op] = true;
                // The opcode needs 1 + n bytes. Example: BININT with only four bytes left (itself
                // and three more) is refused as truncated.
                if (end_ - p_ <= n) {
                    opPos_ = p_;
                    truncated();
                }
                p_ += 1 + n;
                continue;
            }
            // Later refusals report this opcode's position. p_ now points at its argument.
            opPos_ = p_++;
            switch (op) {
            case STOP: goto done;
            case BINGET: noteGet(gets, *take(1)); break;
            case LONG_BINGET: noteGet(gets, le32(take(4))); break;
            // Only the frame's length is checked against what is left. The frame's own bytes are
            // scanned as ordinary opcodes on the following turns.
            case FRAME: {
                const std::uint64_t n = le64(take(8));
                if (n > static_cast<std::uint64_t>(end_ - p_))
                    truncated();
                break;
            }
            case INT:
            case LONG:
            case FLOAT:
            case STRING:
            // The text-form arguments are only skipped here; run parses them.
            case UNICODE: line(); break;
            case PUT: line(); seen[PUT] = true; break;
            case GET: noteGet(gets, lineIndex()); break;
            case SHORT_BINSTRING:
            case SHORT_BINBYTES:
            case SHORT_BINUNICODE:
            case LONG1: take(*take(1)); break;
            case BINUNICODE:
            case BINBYTES: take(le32(take(4))); break;
            case BINSTRING:
            case LONG4: {
                // A length with its top bit set is negative as a signed 32-bit number and is
                // refused.
                const auto n = static_cast<std::int32_t>(le32(take(4)));
                if (n < 0)
                    fail("negative length");
                take(static_cast<std::uint64_t>(n));
                break;
            }
            case BINUNICODE8:
            // take compares the 64-bit length with the bytes left, so a huge length fails before
            // any allocation.
            case BINBYTES8: take(le64(take(8))); break;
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
                static const char hex[] = "0123456789abcdef";
                // An unknown byte is named by two lowercase hex digits, high nibble first.
                // Example: 0x99 gives "unknown opcode 0x99".
                fail(std::string("unknown opcode 0x") + hex[op >> 4] + hex[op & 15]);
            }
            }
        }
    done:
        // noteGet dropped only repeats in a row. Sorting and unique leave each index once and in
        // order, which the binary search in slotOf needs.
        std::sort(gets.begin(), gets.end());
        gets.erase(std::unique(gets.begin(), gets.end()), gets.end());
        referenced_ = std::move(gets);
        // memo_ and memoSet_ hold one slot per referenced index, at the same position as that
        // index in referenced_.
        memo_.resize(referenced_.size());
        memoSet_.assign(referenced_.size(), false);
        if (!referenced_.empty()) {
            maxRef_ = referenced_.back();
            // The bitmap covers indices up to maxRef_, but never more than the input size plus 16
            // entries, so a large index read by GET does not allocate a large bitmap. Indices past
            // the bitmap are found by binary search alone.
            const std::uint64_t dense =
                std::min<std::uint64_t>(maxRef_ + 1, static_cast<std::uint64_t>(end_ - begin_) + 16);
            refBits_.assign(static_cast<std::size_t>(dense), false);
            for (std::uint64_t r : referenced_)
                if (r < dense)
                    refBits_[static_cast<std::size_t>(r)] = true;
        }
        forms >>= 4;
        // True when the data uses both a PUT form and MEMOIZE. In that case MEMOIZE's index
        // follows the count of distinct indices already stored.
        mixedMemo_ = ((forms & kPutForm) || seen[PUT] || seen[BINPUT] || seen[LONG_BINPUT]) &&
                     ((forms & kMemoizeForm) || seen[MEMOIZE]);
        p_ = p;
    }

    // A shared text such as a byte order is read many times in a row.
    static void noteGet(std::vector<std::uint64_t>& gets, std::uint64_t idx) {
        if (gets.empty() || gets.back() != idx)
            gets.push_back(idx);
    }

    // --- memo ----------------------------------------------------------------------------

    // Slot of a memo index that some GET reads, or npos.
    std::size_t slotOf(std::uint64_t idx) const {
        // Rules out indices above the last one read, then those the bitmap marks as unread, before
        // the binary search. Example: with referenced_ {3, 7}, index 7 gives slot 1 and index 5
        // gives npos.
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
        requireAbove(1);
        // In mixed mode, each distinct index stored counts toward MEMOIZE's next index, whether or
        // not a GET reads it. Storing index 0 twice counts once.
        if (mixedMemo_ && assigned_.insert(idx).second)
            ++memoLen_;
        // Entries that no GET reads are not kept at all.
        const std::size_t slot = slotOf(idx);
        if (slot == PyValueOps::npos)
            return;
        // copyOf counts the value's heap bytes against the copy limit before the value goes into
        // the slot.
        memo_[slot] = copyOf(stack_.back());
        memoSet_[slot] = true;
    }

    // Without mixing, MEMOIZE takes indices 0, 1, 2 and so on. Example: if GET reads only index 1,
    // the first MEMOIZE stores nothing, the second fills slot 0, and later ones only count.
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

    // Refuses an index whose slot is not yet filled at this point of the run, even if scan listed
    // it. The value is counted against the copy limit and its container marked exposed before it
    // goes on the stack.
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
        // The count grows with every call, so one long text read a thousand times counts a
        // thousand times its size.
        copied_ += heapBytes(v);
        if (copied_ > copyLimit_)
            fail("shared texts, byte strings or integers would be copied into far more memory than "
                 "the data holds");
        return v;
    }

    // A value for which isText holds counts nothing up to PyValueOps::kInlineText bytes and its
    // full length beyond that. A big integer counts its limbs times the limb size. A container
    // counts nothing here, since account weighs its parts.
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
        // Only containers carry the flag. Once it is set, listTarget and dictTarget refuse any
        // change to that node.
        if (v.isContainer())
            v.node()->exposed = true;
    }

    // --- stack ---------------------------------------------------------------------------

    void requireAbove(std::size_t n) const {
        // Only values above the fence, the stack size at the innermost open MARK, count. Values
        // below a mark cannot be consumed until the mark is popped.
        if (stack_.size() - fence_ < n)
            fail("the stack runs empty (stack underflow)");
    }

    // Returns the stack size recorded at the innermost MARK, and lowers the fence to the mark
    // before it, or to 0 when none is left.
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
        // Example: a 20-byte text weighs 1 + 20 / 8 = 3.
        if (v.isText())
            return 1 + v.s_.size() / 8;
        if (v.tag_ == Tag::Big)
            return 1 + bigBytes(*v.big_) / 8;
        return 1;
    }

    // Raises the node's depth to one more than the child's and adds the child's weight. A child
    // reached twice through the memo or DUP adds its weight twice, so weight measures the unfolded
    // value. Example: a child of depth 1 lifts the node to at least 2.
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

    // Builds a list or tuple from every stack value at position from and above. Each value is
    // accounted before it is moved out, and the values are then replaced by the new one. LIST and
    // TUPLE pass the mark's position; TUPLE1 to TUPLE3 pass the position of the top one to three
    // values.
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

    // Lists and tuples share the list node type. Only dictionaries get a DictNode.
    void pushEmpty(Tag tag) {
        PyValue v;
        if (tag == Tag::Dict)
            v.dict_ = new DictNode;
        else
            v.list_ = PyValueOps::takeListNode();
        v.tag_ = tag;
        stack_.push_back(std::move(v));
    }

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
        // An empty batch returns before the target is looked at, so it is accepted whatever lies
        // below it.
        if (len == x)
            return;
        // stack_[x - 1] is the list. The items are accounted, moved onto its end in order, and
        // then dropped from the stack.
        ListNode& n = listTarget(stack_[x - 1]);
        for (std::size_t i = x; i < len; ++i)
            account(n, stack_[i]);
        n.items.insert(n.items.end(), std::make_move_iterator(stack_.begin() + static_cast<std::ptrdiff_t>(x)),
                       std::make_move_iterator(stack_.end()));
        truncateStack(x);
    }

    void setItem(DictNode& n, PyValue&& key, PyValue&& value) {
        std::uint64_t h = 0;
        if (!PyValueOps::keyHash(key, h))
            fail("a list or dictionary is used as a dictionary key (unhashable)");
        // A key equal to one already present keeps the first key object. The old value's weight is
        // taken off before the new value is accounted, so setting a key again to an equal-weight
        // value leaves the weight unchanged. The depth is never lowered.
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
        // Keys and values alternate, so an odd count means a key without a value.
        if ((len - x) % 2 != 0)
            fail("odd number of items for SETITEMS");
        DictNode& n = dictTarget(stack_[x - 1]);
        // Batches come a thousand at a time: grow by doubling, or every
        // batch moves all the items before it.
        const std::size_t wanted = n.items.size() + (len - x) / 2;
        // Example: with capacity 1000, a batch bringing the total to 1500 reserves 2000.
        if (wanted > n.items.capacity())
            n.items.reserve(std::max(wanted, 2 * n.items.capacity()));
        for (std::size_t i = x; i < len; i += 2)
            setItem(n, std::move(stack_[i]), std::move(stack_[i + 1]));
        truncateStack(x);
    }

    // Repeated keys collapse through setItem, so the dictionary may end up with fewer pairs than
    // were reserved.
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
        // emplace_back makes the same default value that NONE pushes, and the fields are set after
        // it.
        PyValue& v = stack_.emplace_back();
        v.b_ = b;
        v.tag_ = Tag::Bool;
    }

    void pushInt(std::int64_t i) {
        PyValue& v = stack_.emplace_back();
        v.i_ = i;
        v.tag_ = Tag::Int;
    }

    void pushText(Tag tag, const unsigned char* s, std::size_t n) {
        PyValue& v = stack_.emplace_back();
        // The string member is constructed in place inside the new value; the tag then tells
        // whether it is text or bytes.
        new (&v.s_) std::string(PyValueOps::makeText(reinterpret_cast<const char*>(s), n));
        v.tag_ = tag;
    }

    void pushStr(const unsigned char* s, std::size_t n) {
        if (!validUtf8(s, n))
            fail("text is not valid UTF-8");
        pushText(Tag::Str, s, n);
    }

    // The old STRING forms hold byte strings that the runtime turns into
    // text as ASCII.
    void pushAsciiStr(const unsigned char* s, std::size_t n) {
        // Any byte of 0x80 or more is refused. The result is tagged as text, not bytes.
        for (std::size_t i = 0; i < n; ++i)
            if (s[i] >= 0x80)
                fail("STRING data is not ASCII");
        pushText(Tag::Str, s, n);
    }

    // Little-endian two's complement of any length.
    void pushLong(const unsigned char* s, std::size_t n) {
        // Up to eight bytes fit an int64. The bytes are joined low byte first, and when there are
        // fewer than eight and the top bit is set, the high bits are filled with ones. Example:
        // the single byte 0xFF gives -1, and no bytes give 0.
        if (n <= 8) {
            std::uint64_t v = 0;
            for (std::size_t i = 0; i < n; ++i)
                v |= static_cast<std::uint64_t>(s[i]) << (8 * i);
            if (n > 0 && n < 8 && (s[n - 1] & 0x80))
                v |= ~0ULL << (8 * n);
            pushInt(static_cast<std::int64_t>(v));
            return;
        }
        // Longer values are read as an unsigned number, least significant byte first, and 2 to the
        // power 8n is subtracted when the top bit is set. Example: nine 0xFF bytes give 2^72 - 1 -
        // 2^72 = -1.
        BigInt b;
        boost::multiprecision::import_bits(b, s, s + n, 8, false);
        if (s[n - 1] & 0x80)
            b -= BigInt(1) << (8 * n);
        stack_.push_back(PyValue::integer(b));
    }

    // The protocol-0 text forms; a refusal names where the form stood.
    template <class F>
    auto textForm(F&& read) -> decltype(read()) {
        // Turns a PickleTextError from the text-form parsers into a refusal that carries the
        // opcode's position. Otherwise read's result is passed through.
        try {
            return read();
        } catch (const PickleTextError& e) {
            fail(e.what);
        }
    }
    void pushIntLine() {
        const std::string_view s = line();
        stack_.push_back(textForm([&] { return readIntLine(s); }));
    }
    void pushLongLine() {
        const std::string_view s = line();
        stack_.push_back(textForm([&] { return readLongLine(s); }));
    }
    void pushFloatLine() {
        const std::string_view s = line();
        stack_.push_back(PyValue::floating(textForm([&] { return readFloatLine(s); })));
    }
    void pushQuotedLine() {
        const std::string_view s = line();
        const std::string text = textForm([&] { return readQuotedLine(s); });
        pushText(Tag::Str, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    void pushRawUnicodeLine() {
        const std::string_view s = line();
        const std::string text = textForm([&] { return readRawUnicodeLine(s); });
        pushText(Tag::Str, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }

    // --- pass 2: build ---------------------------------------------------------------------

    PyValue run() {
        // p_ is back at the first byte. scan has already checked every length and refused every
        // opcode outside plain data.
        stack_.reserve(1024);
        for (;;) {
            opPos_ = p_;
            if (p_ >= end_)
                truncated();
            const unsigned char op = *p_++;
            switch (op) {
            case STOP: {
                // The result is the top value above the fence. Anything left below it on the
                // stack, and any open mark, is dropped with the reader.
                requireAbove(1);
                PyValue result = std::move(stack_.back());
                stack_.pop_back();
                return result;
            }
            case PROTO: {
                // Any protocol up to kHighestProtocol is accepted, and the number changes nothing
                // else.
                const unsigned proto = *take(1);
                if (proto > static_cast<unsigned>(kHighestProtocol))
                    fail("unsupported protocol " + std::to_string(proto));
                break;
            }
            // The length was checked in scan. The frame's bytes are read as ordinary opcodes.
            case FRAME: take(8); break;
            case MARK:
                marks_.push_back(stack_.size());
                // Raising the fence keeps opcodes inside the mark from consuming values below it.
                fence_ = stack_.size();
                break;
            case POP:
                // A POP with a mark at the top of the stack removes the mark instead of a value.
                if (!marks_.empty() && marks_.back() == stack_.size()) {
                    popMark();  // the runtime lets POP drop a mark
                } else {
                    requireAbove(1);
                    stack_.pop_back();
                }
                break;
            case POP_MARK: truncateStack(popMark()); break;
            case DUP: {
                requireAbove(1);
                // The copy is counted like a memo copy, and its container node is marked exposed.
                // A later APPEND or SETITEM on that node is refused.
                PyValue v = copyOf(stack_.back());
                expose(v);
                stack_.push_back(std::move(v));
                break;
            }
            case NONE: stack_.emplace_back(); break;
            case NEWTRUE: pushBool(true); break;
            case NEWFALSE: pushBool(false); break;
            // BININT1 and BININT2 are unsigned, 0 to 255 and 0 to 65535. BININT is signed, so the
            // bytes FF FF FF FF give -1.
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
                const auto n = static_cast<std::int32_t>(le32(take(4)));
                if (n < 0)
                    fail("negative length");
                pushLong(take(static_cast<std::uint32_t>(n)), static_cast<std::uint32_t>(n));
                break;
            }
            case FLOAT: pushFloatLine(); break;
            case BINFLOAT: {
                // Unlike the other arguments, the float is big-endian. Its bits are joined most
                // significant byte first and reinterpreted as an IEEE double.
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
                const unsigned char* s = take(n);
                // take has checked the 64-bit length against the remaining bytes, so the cast to
                // size_t keeps the value.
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
            case LIST: pushList(Tag::List, popMark()); break;
            case TUPLE: pushList(Tag::Tuple, popMark()); break;
            case TUPLE1:
            case TUPLE2:
            case TUPLE3: {
                // TUPLE1 to TUPLE3 are consecutive opcodes. Example: TUPLE2 gives 0x86 - 0x85 + 1
                // = 2 values.
                const std::size_t n = op - TUPLE1 + 1u;
                requireAbove(n);
                pushList(Tag::Tuple, stack_.size() - n);
                break;
            }
            case DICT: pushDict(popMark()); break;
            case APPEND:
                // APPEND needs the list and one item above the fence. The item starts at the top
                // position.
                requireAbove(2);
                appendFrom(stack_.size() - 1);
                break;
            case APPENDS: appendFrom(popMark()); break;
            case SETITEM:
                // SETITEM needs the dictionary, a key and a value. The pair starts two below the
                // top.
                requireAbove(3);
                setItemsFrom(stack_.size() - 2);
                break;
            case SETITEMS: setItemsFrom(popMark()); break;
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
    // Start of the opcode being handled, for refusal messages.
    const unsigned char* opPos_ = nullptr;
    // Bytes of texts, byte strings and big integers copied by DUP, PUT and
    // GET so far, and how many the data may cause.
    static constexpr std::uint64_t kCopyAllowance = std::uint64_t{32} << 20;
    const std::uint64_t copyLimit_;
    std::uint64_t copied_ = 0;

    std::vector<PyValue> stack_;
    // Stack size at each open MARK, innermost last.
    std::vector<std::size_t> marks_;
    // Lowest stack position opcodes may consume. It equals the innermost mark, or 0.
    std::size_t fence_ = 0;

    // Memo: only the entries some GET reads are kept.
    std::vector<std::uint64_t> referenced_;  // sorted
    // Largest index any GET reads. Used only when referenced_ is not empty.
    std::uint64_t maxRef_ = 0;
    std::vector<bool> refBits_;  // fast "not referenced" for small indices
    std::vector<PyValue> memo_;  // parallel to referenced_
    // Whether each slot has been stored by the current point of run.
    std::vector<bool> memoSet_;
    bool mixedMemo_ = false;  // PUT and MEMOIZE in one stream: MEMOIZE counts distinct entries
    // Distinct indices stored by PUT forms or MEMOIZE. Filled only in mixed mode.
    std::unordered_set<std::uint64_t> assigned_;
    // The index the next MEMOIZE uses.
    std::uint64_t memoLen_ = 0;
};

// Protocol 3. Texts are written where they occur; a container that several
// parts of the value share (as the reader leaves a container reached through
// DUP or the memo) is written once and then fetched from the memo, so a
// value that unfolds into far more than it holds in memory is written at its
// size in memory.

}  // namespace detail

// Each call reads with a fresh reader, so no state carries over from one input to the next.
PyValue pickleLoads(std::string_view data) { return detail::PickleReader(data).load(); }

}  // namespace gantrel
