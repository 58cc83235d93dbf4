/*
 * Serializes a PyValue tree to binary pickle bytes without recursion. write emits the root, then
 * calls step until the frame stack is empty. emit writes scalars at once and opens a container by
 * writing its opening opcode and pushing a Frame. step then visits that frame's slots one at a
 * time, closing list and dictionary batches through afterSlot and closing tuples after their last
 * item. Containers whose node has more than one reference get a memo PUT when made, and later
 * occurrences become a GET.
 */
#include "storage/pickle.h"

#include <unordered_map>
#include <vector>

#include "storage/pickleops.h"
#include "storage/pyvalue_p.h"

namespace gantrel {
namespace detail {

class PickleWriter {
public:
    std::string write(const PyValue& root) {
        // The header bytes go first and STOP goes last. emit only opens containers, so the step
        // loop must finish all of them in between.
        out_ += "\x80\x03";
        emit(root);
        while (!frames_.empty())
            step();
        out_ += static_cast<char>(STOP);
        return std::move(out_);
    }

private:
    using Tag = PyValue::Tag;
    static constexpr std::size_t kBatch = 1000;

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
        // This drops top bytes that only repeat the sign of the byte below. For example,
        // -2147483649 arrives as FF FF FF 7F FF FF FF FF and leaves as FF FF FF 7F FF, because the
        // 7F below the fifth byte has its high bit clear.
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
            // Values outside int32 go out as LONG: eight little-endian two's-complement bytes,
            // trimmed, so 2^32 ends as the five bytes 00 00 00 00 01.
            std::vector<unsigned char> b(8);
            for (int k = 0; k < 8; ++k)
                b[k] = static_cast<unsigned char>(static_cast<std::uint64_t>(i) >> (8 * k));
            putLong(b);
        }
    }

    void putBig(const BigInt& v) {
        std::vector<unsigned char> b;
        const BigInt magnitude = abs(v);
        boost::multiprecision::export_bits(magnitude, std::back_inserter(b), 8, false);
        // The extra zero byte keeps a positive value's top bit clear, and it becomes the sign byte
        // after inverting. For example, -128 has magnitude [80, 00], becomes [80, FF], and trims
        // to [80].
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
        if (s.size() > 0xFFFFFFFFULL)
            throw PickleError("text or byte string of 4 GiB or more cannot be stored in protocol 3");
        // A zero shortOp means there is no short form, so text always takes the four-byte length.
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
            if (!validUtf8(reinterpret_cast<const unsigned char*>(v.s_.data()), v.s_.size()))
                throw PickleError("text is not valid UTF-8 and cannot be stored");
            putText(0, BINUNICODE, v.s_);
            return;
        case Tag::Bytes: putText(SHORT_BINBYTES, BINBYTES, v.s_); return;
        case Tag::List: {
            if (fetchShared(v))
                return;
            put(EMPTY_LIST);
            keepShared(v);
            push(v, v.list_->items.size());
            return;
        }
        case Tag::Tuple: {
            const std::size_t n = v.list_->items.size();
            if (n == 0) {
                put(EMPTY_TUPLE);
                return;
            }
            if (fetchShared(v))
                return;
            // One to three items close with TUPLE1, TUPLE2 or TUPLE3 and need no MARK. More items
            // close with TUPLE back to this MARK.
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
        // Once the uint32 range of memo indices is used up, later shared containers are written in
        // full each time. A failed emplace means the node already has an index, so no second PUT
        // is written.
        if (!isShared(v) || memo_.size() >= std::numeric_limits<std::uint32_t>::max())
            return;
        const auto index = static_cast<std::uint32_t>(memo_.size());
        if (!memo_.emplace(v.node(), index).second)
            return;
        if (index < 256) {
            put(BINPUT);
            put(static_cast<unsigned char>(index));
        } else {
            put(LONG_BINPUT);
            putLe(index, 4);
        }
    }

    void push(const PyValue& v, std::size_t slots) {
        // The explicit frame stack replaces recursion, so this limit, not the call stack, bounds
        // nesting.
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
        if (k > 0)
            afterSlot(v.tag_, k - 1, f.slots);
        if (k == f.slots) {
            if (v.tag_ == Tag::Tuple) {
                static const unsigned char close[] = {TUPLE1, TUPLE2, TUPLE3};
                put(f.slots <= 3 ? close[f.slots - 1] : static_cast<unsigned char>(TUPLE));
                keepShared(v);  // a tuple exists only once it is closed
            }
            frames_.pop_back();
            return;
        }
        // next is advanced before emit because emit may push a frame and reallocate frames_, after
        // which f must not be touched.
        ++f.next;
        if (v.tag_ == Tag::Dict) {
            const auto& item = v.dict_->items[k / 2];
            // A MARK opens each batch of up to kBatch pairs, unless only one pair remains, which
            // then goes out as a lone SETITEM.
            if (k % 2 == 0 && (k / 2) % kBatch == 0 && f.slots / 2 - k / 2 > 1)
                put(MARK);
            emit(k % 2 == 0 ? item.first : item.second);  // may invalidate f
            return;
        }
        // For a list of 1001 items, MARK comes before item 0 and APPENDS after item 999. Item 1000
        // then goes out alone with APPEND and no MARK.
        if (v.tag_ == Tag::List && k % kBatch == 0 && f.slots - k > 1)
            put(MARK);
        emit(v.list_->items[k]);  // may invalidate f
    }

    void afterSlot(Tag tag, std::size_t k, std::size_t slots) {
        if (tag == Tag::List) {
            // k is the slot just written. A batch closes at every kBatch-th slot or at the last
            // one, with APPEND when the batch held a single item.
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
    std::unordered_map<const PyValue::Node*, std::uint32_t> memo_;
};

}  // namespace detail

// Each call uses a fresh writer, since write moves its output out and leaves the memo filled.
std::string pickleDumps(const PyValue& value) { return detail::PickleWriter().write(value); }

}  // namespace gantrel
