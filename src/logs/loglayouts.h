#pragma once
// The laid-out form of the segments a log view shows: each segment of the
// store wrapped at the view's width in its font. Only what is asked for is
// laid out, and only a few screens' worth is kept; a new width or font
// drops everything.

#include <QFont>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "logs/store/logstore.h"

namespace gantrel {

class LogLayouts {
public:
    struct Block {
        std::int64_t number = 0;
        LogStore::Segment segment;
        QString content;  // the text itself; the layout's shows its controls
        QTextLayout layout;
        qreal height = 0;

        int rows() const { return layout.lineCount(); }
        const QString& text() const { return content; }
        // Index into text() of byte `offset` of the store (within the segment).
        qsizetype indexOf(std::int64_t offset) const;
        // Byte offset in the store of text index `index`.
        std::int64_t offsetOf(qsizetype index) const;
        // The row that shows text index `index`.
        int rowOf(qsizetype index) const;
    };
    using BlockPtr = std::shared_ptr<const Block>;

    explicit LogLayouts(const LogStore& store) : store_(store) {}

    void setFont(const QFont& font);
    // The width rows are wrapped at, in pixels.
    void setWidth(qreal width);
    qreal width() const { return width_; }
    void clear();
    // The text of `line` and of every line after it may have changed.
    void dropFromLine(std::int64_t line);

    BlockPtr block(std::int64_t number);

private:
    BlockPtr make(std::int64_t number) const;

    const LogStore& store_;
    QFont font_;
    qreal width_ = 100;
    struct Entry {
        BlockPtr block;
        std::uint64_t used;
    };
    std::unordered_map<std::int64_t, Entry> blocks_;
    std::int64_t cost_ = 0;
    std::uint64_t clock_ = 0;
};

}  // namespace gantrel
