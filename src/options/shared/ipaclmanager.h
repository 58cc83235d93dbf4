#pragma once
// The model of an IP access-control list: entries that give an address
// pattern ("10.0.*.1*") an access level. It checks and parses the list text
// the service keeps in its options ("1.2.3.4,0 5.6.7.8,1"), renders it in one
// normalised form, finds the level for an address and reads and writes
// access-list files. The service guards its own ports with the same model, so
// its rules (including the odd ones) stay as they are.

#include <QRegularExpression>
#include <QString>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace gantrel {

class IpAclManager {
public:
    using Entries = std::map<QString, int>;  // pattern -> level, ascending pattern text
    using const_iterator = Entries::const_iterator;

    // Throws std::invalid_argument for levels outside 0 <= minlevel <=
    // maxlevel <= 9, and for a list text that fails the format check.
    IpAclManager(int minlevel, int maxlevel, const std::optional<QString>& acl = std::nullopt);

    int minlevel() const { return minlevel_; }
    int maxlevel() const { return maxlevel_; }

    // The list rendered: entries in ascending pattern order, "pattern,level",
    // joined by single spaces; no entries give the empty text.
    QString acl() const;
    // Replaces the list by `text` after trimming white space at both ends.
    // Throws std::invalid_argument when the text fails the format check; the
    // model is then unchanged.
    void setAcl(const QString& text);

    // The entries as (pattern, level) pairs in rendering order.
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::vector<std::pair<QString, int>> entries() const { return {entries_.begin(), entries_.end()}; }

    // The level granted to `address`, -1 when no pattern matches. More
    // specific patterns win: they are tried in descending text order.
    int get_acllevel(const QString& address) const;

    // Takes `text` exactly as passed (no trimming); false leaves the model
    // unchanged.
    bool loadacl(const QString& text);
    // Reads an access-list file: "#" starts a comment, blank lines are
    // skipped, a line may hold several entries. Remembers the file name on
    // success.
    bool loadaclfile(const QString& filename);
    // Writes the list with its three header lines to `filename`, or to the
    // remembered file when none is given. Only a file that already exists and
    // may be written is replaced.
    bool writeaclfile(const std::optional<QString>& filename = std::nullopt,
                      const std::optional<QString>& aclname = std::nullopt) const;

    // The file the list was last loaded from, or the empty text.
    QString filename() const { return filename_; }
    // The format expression as text.
    QString regex_acl() const { return regexText_; }

    // The format check on its own: true when `text` (as passed) is a list.
    bool checkFormat(const QString& text) const;

private:
    // Checks and splits `text`; nullopt when it fails the format check.
    std::optional<Entries> parse(const QString& text) const;
    void replaceEntries(Entries entries);

    int minlevel_;
    int maxlevel_;
    QString regexText_;
    QRegularExpression entry_;  // one entry, anchored
    Entries entries_;
    // Descending pattern order with each pattern's match expression.
    std::vector<std::pair<QString, QRegularExpression>> matchers_;
    mutable std::map<QString, int> cache_;  // hits only
    QString filename_;
};

}  // namespace gantrel
