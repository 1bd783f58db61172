// Which mail links the opener hands to the mail application.
#include "host/host.h"

#include <algorithm>
#include <array>

namespace host {

namespace {

// The header fields that only address, name or fill the message. Every other field is refused, because
// mail applications read fields of their own that reach the user's files ("attach", "attachment",
// "insert" for a file whose contents go into the body) and new ones may come.
constexpr std::array<std::string_view, 6> plain_fields{"to", "cc", "bcc", "subject", "body", "in-reply-to"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string folded_name(std::string_view name)
{
    while (!name.empty() && is_blank(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && is_blank(name.back()))
        name.remove_suffix(1);
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return folded;
}

} // namespace

bool mail_link_allowed(const Url& url)
{
    if (url.scheme() != "mailto")
        return true;
    // A mail application that splits the text at "?" would read a fragment's "?attach=…" as a field.
    if (url.fragment())
        return false;
    const std::optional<std::string_view> query = url.query();
    if (!query)
        return true;
    // Fields are name=value pairs joined by "&"; a mail application decodes the names. Values are the
    // message's own text and are not judged.
    for (const auto& [name, value] : parse_form_urlencoded(*query)) {
        const std::string folded = folded_name(name);
        if (std::find(plain_fields.begin(), plain_fields.end(), folded) == plain_fields.end())
            return false;
    }
    return true;
}

} // namespace host
