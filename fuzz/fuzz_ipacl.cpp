// Feeds arbitrary text to the access-list format check and parser. Never
// crashes; never accepts a text whose rendering does not parse back to the
// same entries; decides short texts exactly like the whole-text expression
// plus the split rule.
#include <QRegularExpression>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <stdexcept>

#include "options/shared/ipaclmanager.h"

using gantrel::IpAclManager;

namespace {

void fail(const char* what, const QString& text) {
    std::fprintf(stderr, "fuzz_ipacl: %s for \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

bool referenceCheck(const IpAclManager& model, const QString& text) {
    const QRegularExpression whole(QRegularExpression::anchoredPattern(model.regex_acl()));
    static const QRegularExpression one(QRegularExpression::anchoredPattern(
        QStringLiteral(R"(([\d\*]{1,3}\.){3}[\d\*]{1,3},\d)")));
    if (!whole.match(text).hasMatch())
        return false;
    for (const QString& piece : text.split(u' ', Qt::SkipEmptyParts))
        if (!one.match(piece).hasMatch())
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes choose the level range, the rest is the list text.
    const int minlevel = data[0] % 10;
    const int maxlevel = minlevel + data[1] % (10 - minlevel);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    IpAclManager model(minlevel, maxlevel, QStringLiteral("0.0.0.0,%1").arg(minlevel));
    const auto before = model.entries();
    const bool accepted = model.loadacl(text);

    // The whole-text expression is only safe on short texts.
    if (text.size() <= 512 && accepted != referenceCheck(model, text))
        fail("entry walk and whole-text expression disagree", text);

    if (!accepted) {
        if (model.entries() != before)
            fail("refused text changed the list", text);
    } else {
        for (const auto& [pattern, level] : model)
            if (level < minlevel || level > maxlevel)
                fail("level out of range accepted", text);
        IpAclManager again(minlevel, maxlevel);
        if (!again.loadacl(model.acl()) || again.entries() != model.entries())
            fail("rendering does not parse back", text);
        // Every pattern with its stars replaced by digits is an address the
        // list grants some level to.
        for (const auto& [pattern, level] : model) {
            QString address = pattern;
            address.replace(u'*', u'7');
            if (model.get_acllevel(address) < minlevel)
                fail("listed pattern does not match its own address", text);
        }
    }

    // Setting the list trims and must agree with loadacl of the trimmed text.
    IpAclManager viaSet(minlevel, maxlevel);
    bool setOk = true;
    try {
        viaSet.setAcl(text);
    } catch (const std::invalid_argument&) {
        setOk = false;
    }
    IpAclManager viaLoad(minlevel, maxlevel);
    if (setOk != viaLoad.loadacl(text.trimmed()) || viaSet.entries() != viaLoad.entries())
        fail("setAcl and loadacl disagree", text);

    // Lookups on arbitrary text never fail.
    (void)model.get_acllevel(text);
    return 0;
}
