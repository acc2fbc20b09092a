#include "json_value.h"

namespace ternox::cli {

namespace {

constexpr int MaxDepth = 64;

// Every number of `value` is a whole number from 0 to 2^64 - 1.
void CheckNumbers(const TJsonValue& value)
{
    if (value.is_number() && !value.is_number_unsigned())
        throw TJsonError(value.is_number_integer() ? "a negative number"
                                                   : "a whole number from 0 to 2^64 - 1 expected");
    if (value.is_structured())
        for (const TJsonValue& item : value)
            CheckNumbers(item);
}

} // namespace

TJsonValue ParseJson(std::string_view text)
{
    // The library's depth is the number of containers open around a value; it is checked as
    // each opens, before anything deeper is read.
    const auto shallow = [](int depth, TJsonValue::parse_event_t event, TJsonValue&) {
        if ((event == TJsonValue::parse_event_t::object_start
                || event == TJsonValue::parse_event_t::array_start)
            && depth > MaxDepth)
            throw TJsonError("values nested too deep");
        return true;
    };
    TJsonValue value;
    try {
        value = TJsonValue::parse(text.begin(), text.end(), shallow);
    } catch (const TJsonValue::parse_error& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 7: syntax error
        // while parsing object - ..." becomes "syntax error while parsing object - ... at
        // column 7": the line is always 1, as a shard's lines are read one by one.
        // The library's "; last read: '...'" quotes the line's bytes, which may be anything;
        // the column tells where.
        std::string what = error.what();
        const size_t column = what.find("column ");
        const size_t reason = what.find(": ", column);
        if (column != std::string::npos && reason != std::string::npos)
            what = what.substr(reason + 2);
        if (const size_t quote = what.find("; last read: '"); quote != std::string::npos) {
            const size_t end = what.find("'; ", quote + 14);
            what.erase(quote, end == std::string::npos ? std::string::npos : end + 1 - quote);
        }
        throw TJsonError(what + " at column " + std::to_string(error.byte));
    } catch (const TJsonValue::out_of_range&) {
        throw TJsonError("a number too large"); // beyond even a double: 1E400
    }
    CheckNumbers(value);
    return value;
}

} // namespace ternox::cli
