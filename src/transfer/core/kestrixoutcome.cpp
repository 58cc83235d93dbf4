/*
 * Maps a set_kestrixrsc result code to a kind and an untranslated message key. Zero has two texts,
 * chosen by `reset`, and any positive code has one warning text. Each listed negative code has its
 * own text, and any other negative code gets a general error text.
 */
#include "transfer/core/kestrixoutcome.h"

#include "settings/translation.h"

namespace gantrel {

namespace {

struct CodeText {
    std::int64_t code;
    const char* text;
};

// The answers of set_kestrixrsc that have their own text.
const CodeText kKestrixErrors[] = {
    {-1, N_("Can not process the transferred file.")},
    {-2, N_("Can not find main elements in Kestrix file.")},
    {-4, N_("Contained devices could not be found on Varko. The configuration may be from a "
            "newer Kestrix version!")},
    {-5, N_("Could not load Ostrel catalog on Varko.")},
};

}  // namespace

KestrixOutcome kestrixOutcome(std::int64_t code, bool reset) {
    using K = KestrixOutcome::Kind;
    if (code == 0) {
        return {K::Success, reset ? N_("The transfer of the Kestrix configuration and the reset of "
                                       "Pandrel have been successfully executed.")
                                  : N_("The Kestrix configuration was successfully transferred.")};
    }
    // Any positive value gives the same warning, whatever its size.
    if (code > 0) {
        return {K::Warning, N_("The Kestrix configuration has been saved successfully. \nAn error "
                               "occurred on Pandrel reset!")};
    }
    // Linear search over the four listed codes; -3 and every other unlisted negative value fall
    // through to the general text.
    for (const CodeText& c : kKestrixErrors) {
        if (c.code == code) return {K::Error, c.text};
    }
    return {K::Error, N_("The Kestrix configuration could not be written on the Varko.")};
}

}  // namespace gantrel
