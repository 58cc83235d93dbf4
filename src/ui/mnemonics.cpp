#include "ui/mnemonics.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace gantrel {

namespace {

constexpr const char* kNoMnemonic = "gantrel_noMnemonic";

// The control's text and a setter for it, for the kinds that carry an access
// key of their own; empty for the rest.
struct Labelled {
    QString text;
    std::function<void(const QString&)> set;
};

Labelled labelled(QWidget* w) {
    if (qobject_cast<QPushButton*>(w) || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
        auto* b = static_cast<QAbstractButton*>(w);
        return {b->text(), [b](const QString& t) { b->setText(t); }};
    }
    if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy())
        return {l->text(), [l](const QString& t) { l->setText(t); }};
    if (auto* g = qobject_cast<QGroupBox*>(w); g && g->isCheckable())
        return {g->title(), [g](const QString& t) { g->setTitle(t); }};
    return {};
}

}  // namespace

QString withoutMnemonic(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

QChar mnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

namespace {

// The positions of `text` that may carry its mnemonic, best first: the first
// letter of a later word, then of the first word, then any letter of a later
// word, then any.
std::vector<qsizetype> candidates(const QString& text) {
    std::vector<qsizetype> laterStarts, firstStart, laterOthers, firstOthers;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isLetterOrNumber()) continue;
        const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
        if (wordStart && i > 0 && !firstStart.empty())
            laterStarts.push_back(i);
        else if (wordStart && firstStart.empty())
            firstStart.push_back(i);
        else if (!laterStarts.empty())
            laterOthers.push_back(i);
        else
            firstOthers.push_back(i);
    }
    std::vector<qsizetype> out;
    for (const auto* list : {&laterStarts, &firstStart, &laterOthers, &firstOthers})
        out.insert(out.end(), list->begin(), list->end());
    return out;
}

QString markedAt(const QString& text, qsizetype i) {
    return escapeMnemonic(text.left(i)) + u'&' + escapeMnemonic(text.mid(i));
}

}  // namespace

QString withMnemonic(const QString& text, QSet<QChar>& used) {
    for (qsizetype i : candidates(text)) {
        const QChar key = text[i].toLower();
        if (used.contains(key)) continue;
        used.insert(key);
        return markedAt(text, i);
    }
    return escapeMnemonic(text);
}

QStringList withMnemonics(const QStringList& texts, QSet<QChar>& used) {
    QStringList out;
    for (const QString& t : texts) out.push_back(withMnemonic(t, used));
    return out;
}

void keepWithoutMnemonic(QWidget* control) { control->setProperty(kNoMnemonic, true); }

bool keptWithoutMnemonic(const QWidget* control) { return control->property(kNoMnemonic).toBool(); }

void assignMnemonics(QWidget* window) {
    std::vector<std::pair<QWidget*, Labelled>> pending;
    QSet<QChar> used;
    // The menu bar's letters open its menus from anywhere in the window.
    for (QMenuBar* bar : window->findChildren<QMenuBar*>())
        for (QAction* a : bar->actions())
            if (const QChar key = mnemonicOf(a->text()); !key.isNull()) used.insert(key);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (keptWithoutMnemonic(w)) continue;
        Labelled l = labelled(w);
        if (!l.set || l.text.isEmpty()) continue;
        const QChar key = mnemonicOf(l.text);
        if (!key.isNull() && !used.contains(key)) {
            used.insert(key);
        } else if (!key.isNull()) {
            // A panel built on its own and then placed in a window may bring
            // a letter the window already uses: it gets another one.
            l.text = withoutMnemonic(l.text);
            pending.emplace_back(w, std::move(l));
        } else if (!l.text.contains(u'&')) {
            pending.emplace_back(w, std::move(l));
        }
    }
    // Visible controls first: a letter is worth more on what the operator
    // sees than on a control shown only now and then.
    std::stable_partition(pending.begin(), pending.end(),
                          [window](const auto& p) { return p.first->isVisibleTo(window); });
    // Taking the best free letter in turn can leave a later text with none
    // (an "Upload" whose every letter the texts before it took): a control whose
    // letters are all taken moves an earlier one to its next choice where
    // that frees a letter (augmenting paths of a bipartite matching).
    const std::size_t n = pending.size();
    std::vector<std::vector<qsizetype>> choices(n);
    for (std::size_t c = 0; c < n; ++c) choices[c] = candidates(pending[c].second.text);
    std::map<QChar, std::size_t> holder;        // letter -> control holding it
    std::vector<qsizetype> chosen(n, -1);       // control -> position in its text
    std::function<bool(std::size_t, std::set<QChar>&)> place = [&](std::size_t c, std::set<QChar>& seen) {
        const QString& text = pending[c].second.text;
        // A free letter first, in order of preference; then one whose holder
        // can move.
        for (qsizetype i : choices[c]) {
            const QChar key = text[i].toLower();
            if (used.contains(key) || holder.count(key) || seen.count(key)) continue;
            holder[key] = c;
            chosen[c] = i;
            return true;
        }
        for (qsizetype i : choices[c]) {
            const QChar key = text[i].toLower();
            if (used.contains(key) || seen.count(key)) continue;
            seen.insert(key);
            const std::size_t other = holder.at(key);
            if (place(other, seen)) {
                holder[key] = c;
                chosen[c] = i;
                return true;
            }
        }
        return false;
    };
    for (std::size_t c = 0; c < n; ++c) {
        std::set<QChar> seen;
        place(c, seen);
    }
    for (std::size_t c = 0; c < n; ++c) {
        const QString& text = pending[c].second.text;
        pending[c].second.set(chosen[c] < 0 ? escapeMnemonic(text) : markedAt(text, chosen[c]));
    }
}

}  // namespace gantrel
