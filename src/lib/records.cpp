/*
 * Reads the records the site's pages send (Update, Notice, Find) from parsed JSON, and writes them
 * back as JSON objects. Each record is described by a Shape: a table of Fields, each giving a key,
 * whether it is required, and a reader that read_member binds to one data member. read_record
 * walks that table over an object by key, or over an array by position. Lists of records go
 * through the vector reader, which calls back into read_notice or read_find for each element.
 * Every failure is an invalid_argument error whose text uses one fixed wording: invalid type,
 * invalid value, invalid length or missing field.
 */
#include "lib/records.h"

#include "host/host.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace shell {

namespace {

using nlohmann::json;

// Which key is reported first when several are wrong depends on visiting the members in ascending
// byte order of their keys, which is the order of the parsed object's map.
static_assert(std::is_same_v<json::object_t::key_compare, std::less<>>, "json objects keep their keys sorted");

// A reading error's text; nullopt when the value was read.
using Failure = std::optional<std::string>;

std::string quoted_text(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Written as the reader's texts write a float: the shortest digits that give the value back, never
// with an exponent, and with ".0" when there is no fraction ("floating point `1000.0`" for 1e3).
std::string float_text(double value)
{
    // NaN is the only value unequal to itself.
    if (value != value)
        return "NaN";
    if (value == std::numeric_limits<double>::infinity())
        return "inf";
    if (value == -std::numeric_limits<double>::infinity())
        return "-inf";
    std::array<char, 512> buffer{}; // the longest fixed form of a double has about 330 characters
    // Fixed format without a precision gives the shortest digits that read back to the same
    // double, so 0.1 stays 0.1 and 1e3 becomes 1000, to which the next step adds .0.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    std::string text(buffer.data(), written.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

// An integer too large for the number types, as the host's reader keeps it: its text as written.
std::optional<std::string> big_integer(const json& value)
{
    // The host's reader stores such an integer as a binary value tagged with its own subtype, its
    // bytes being the decimal digits; any other binary value is not one.
    if (!value.is_binary())
        return std::nullopt;
    const json::binary_t& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != host::big_integer_subtype)
        return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

// How a found value is described in an error text.
std::string described(const json& value)
{
    // This is checked before the switch, which would otherwise describe the binary holder as a
    // byte array.
    if (std::optional<std::string> written = big_integer(value))
        return "integer `" + *written + "`";
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case json::value_t::string: return "string " + quoted_text(value.get_ref<const std::string&>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: return "discarded value";
    }
    // Reached only if the type holds none of the listed kinds.
    return "value";
}

// For example, a string x where a boolean belongs gives: invalid type: string "x", expected a
// boolean.
std::string wrong_type(const json& value, std::string_view expected)
{
    return "invalid type: " + described(value) + ", expected " + std::string(expected);
}

std::string wrong_length(std::size_t length, std::string_view expected)
{
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// On failure, out is left untouched.
Failure read_value(const json& value, bool& out)
{
    if (!value.is_boolean())
        return wrong_type(value, "a boolean");
    out = value.get<bool>();
    return std::nullopt;
}

Failure read_value(const json& value, std::string& out)
{
    if (!value.is_string())
        return wrong_type(value, "a string");
    out = value.get<std::string>();
    return std::nullopt;
}

Failure read_value(const json& value, std::int64_t& out)
{
    // The parser keeps the written form's kind: a number with a fraction or an exponent is a float
    // ("2.0", "1e3"), and a non-negative integer is unsigned.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return std::nullopt;
    }
    // A big integer is reported with its digits as written, in the same wording as an out-of-range
    // unsigned one.
    if (std::optional<std::string> written = big_integer(value))
        return "invalid value: integer `" + *written + "`, expected i64";
    // Accepts a non-negative integer only up to the i64 maximum: 9223372036854775807 reads, while
    // 9223372036854775808 fails as an invalid value. A float such as 2.0 falls through to invalid
    // type and is never converted.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return "invalid value: integer `" + std::to_string(number) + "`, expected i64";
        out = static_cast<std::int64_t>(number);
        return std::nullopt;
    }
    return wrong_type(value, "i64");
}

template <class Record>
Failure read_value(const json& value, std::vector<Record>& out);

// One key of a record: its name, whether it must be present, and where its value goes.
template <class Record>
struct Field {
    std::string_view key;
    bool required = false;
    // Reads the member's value into the record, answering nullopt on success or the error text.
    Failure (*read)(const json&, Record&) = nullptr;
};

template <class Record>
struct Shape {
    std::string_view name;                 // "struct Update"
    std::span<const Field<Record>> fields; // declaration order; required ones first
};

template <class Record>
std::size_t required_count(const Shape<Record>& shape)
{
    std::size_t count = 0;
    for (const Field<Record>& field : shape.fields)
        count += field.required ? 1 : 0;
    return count;
}

template <class Record>
host::Result<Record> read_record(const json& value, const Shape<Record>& shape)
{
    auto refused = [](std::string text) { return host::make_error(host::ErrorCode::invalid_argument, std::move(text)); };
    Record record; // its defaults are the defaults of the absent keys
    if (value.is_object()) {
        // present is indexed by field position and has room for eight fields, which the check
        // guards.
        std::array<bool, 8> present{};
        check(shape.fields.size() <= present.size(), "a record of at most 8 fields");
        // Members are visited in ascending key order, so when several are wrong the error names
        // the first by byte order, not by the shape's order. Keys the shape does not name are
        // ignored.
        for (const auto& [key, member] : value.get_ref<const json::object_t&>()) {
            for (std::size_t i = 0; i < shape.fields.size(); ++i) {
                if (shape.fields[i].key != key)
                    continue;
                if (Failure failure = shape.fields[i].read(member, record))
                    return refused(std::move(*failure));
                present[i] = true;
            }
        }
        // Missing required fields are checked only after every present member has been read, so a
        // wrong value is reported ahead of a missing field.
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
            if (shape.fields[i].required && !present[i])
                return refused("missing field `" + std::string(shape.fields[i].key) + "`");
        }
        return record;
    }
    // The array form reads elements by position, and reports element errors first, then a
    // too-short array, then a too-long one. For Update, [] gives invalid length 0, expected struct
    // Update with 4 elements. Five elements give invalid length 5, expected fewer elements in
    // array, after the first four are read. Any length from the required count up to the field
    // count is accepted.
    if (value.is_array()) {
        const json::array_t& elements = value.get_ref<const json::array_t&>();
        const std::size_t count = std::min(elements.size(), shape.fields.size());
        for (std::size_t i = 0; i < count; ++i) {
            if (Failure failure = shape.fields[i].read(elements[i], record))
                return refused(std::move(*failure));
        }
        if (elements.size() < required_count(shape))
            return refused(wrong_length(elements.size(), std::string(shape.name) + " with " +
                                                             std::to_string(shape.fields.size()) + " elements"));
        if (elements.size() > shape.fields.size())
            return refused(wrong_length(elements.size(), "fewer elements in array"));
        return record;
    }
    // Any other kind fails; null, for example, gives invalid type: null, expected struct Update.
    return refused(wrong_type(value, shape.name));
}

// Binds one data member into the Field's reader signature. The member's type picks the read_value
// overload, and a vector of records reaches the template declared above.
template <class Record, auto Member>
Failure read_member(const json& value, Record& record)
{
    return read_value(value, record.*Member);
}

// Array positions follow these rows. Required fields come first, so any array holding at least the
// required count fills them all.
constexpr std::array<Field<Notice>, 3> notice_fields{{
    {"id", true, read_member<Notice, &Notice::id>},
    {"title", true, read_member<Notice, &Notice::title>},
    {"body", false, read_member<Notice, &Notice::body>},
}};

constexpr std::array<Field<Find>, 4> find_fields{{
    {"title", true, read_member<Find, &Find::title>},
    {"stream", true, read_member<Find, &Find::stream>},
    {"path", true, read_member<Find, &Find::path>},
    {"unread", false, read_member<Find, &Find::unread>},
}};

constexpr std::array<Field<Update>, 4> update_fields{{
    {"signed_in", true, read_member<Update, &Update::signed_in>},
    {"unread_total", false, read_member<Update, &Update::unread_total>},
    {"notifications", false, read_member<Update, &Update::notifications>},
    {"latest", false, read_member<Update, &Update::latest>},
}};

// The null pointer only selects the overload by record type, which lets the vector reader call the
// matching public reader.
host::Result<Notice> read_element(const json& value, Notice*) { return read_notice(value); }
host::Result<Find> read_element(const json& value, Find*) { return read_find(value); }

template <class Record>
Failure read_value(const json& value, std::vector<Record>& out)
{
    if (!value.is_array())
        return wrong_type(value, "a sequence");
    // Cleared first so the vector holds only this array's elements. An element's error is passed
    // on without the element's index.
    out.clear();
    out.reserve(value.size());
    for (const json& element : value) {
        host::Result<Record> record = read_element(element, static_cast<Record*>(nullptr));
        if (!record)
            return record.error().message;
        out.push_back(std::move(record).value());
    }
    return std::nullopt;
}

} // namespace

host::Result<Update> read_update(const json& value)
{
    return read_record(value, Shape<Update>{"struct Update", update_fields});
}

host::Result<Notice> read_notice(const json& value)
{
    return read_record(value, Shape<Notice>{"struct Notice", notice_fields});
}

host::Result<Find> read_find(const json& value)
{
    return read_record(value, Shape<Find>{"struct Find", find_fields});
}

// Reads a bare string and wraps a type error as invalid_argument.
host::Result<std::string> read_text(const json& value)
{
    std::string text;
    if (Failure failure = read_value(value, text))
        return host::make_error(host::ErrorCode::invalid_argument, std::move(*failure));
    return text;
}

// Writes every field, optional ones included, under the same keys the field tables read.
json to_json(const Notice& notice)
{
    return json{{"id", notice.id}, {"title", notice.title}, {"body", notice.body}};
}

json to_json(const Find& find)
{
    return json{{"title", find.title}, {"stream", find.stream}, {"path", find.path}, {"unread", find.unread}};
}

json to_json(const Update& update)
{
    json notifications = json::array();
    for (const Notice& notice : update.notifications)
        notifications.push_back(to_json(notice));
    json latest = json::array();
    for (const Find& find : update.latest)
        latest.push_back(to_json(find));
    // json objects keep their keys sorted, so the written order is by key, not the order of this
    // listing.
    return json{{"signed_in", update.signed_in},
                {"unread_total", update.unread_total},
                {"notifications", std::move(notifications)},
                {"latest", std::move(latest)}};
}

} // namespace shell
