#include "json_value.h"

#include <limits>

namespace ternox::cli {

namespace {

class TJsonReader {
public:
    explicit TJsonReader(std::string_view text)
        : Text(text)
    {
    }

    TJsonValue Whole()
    {
        TJsonValue value = Value(0);
        SkipBlanks();
        if (At < Text.size())
            Fail("text after the value");
        return value;
    }

private:
    static constexpr int MaxDepth = 64;

    std::string_view Text;
    size_t At = 0;

    [[noreturn]] void Fail(const std::string& what) const
    {
        throw TJsonError(what + " at column " + std::to_string(At + 1));
    }

    void SkipBlanks()
    {
        while (At < Text.size()
            && (Text[At] == ' ' || Text[At] == '\t' || Text[At] == '\r' || Text[At] == '\n'))
            ++At;
    }

    bool Take(char c)
    {
        SkipBlanks();
        if (At < Text.size() && Text[At] == c) {
            ++At;
            return true;
        }
        return false;
    }

    void Expect(char c)
    {
        if (!Take(c))
            Fail(std::string("'") + c + "' expected");
    }

    bool Word(std::string_view word)
    {
        if (Text.substr(At, word.size()) != word)
            return false;
        At += word.size();
        return true;
    }

    TJsonValue Value(int depth)
    {
        if (depth > MaxDepth)
            Fail("values nested too deep");
        SkipBlanks();
        if (At >= Text.size())
            Fail("a value expected");
        const size_t start = At;
        TJsonValue value;
        const char c = Text[At];
        if (c == '{') {
            value.Kind = TJsonValue::TKind::Object;
            ++At;
            if (!Take('}')) {
                do {
                    SkipBlanks();
                    if (At >= Text.size() || Text[At] != '"')
                        Fail("a member name expected");
                    std::string key = String();
                    Expect(':');
                    value.Keys.push_back(std::move(key));
                    value.Members.push_back(Value(depth + 1));
                } while (Take(','));
                Expect('}');
            }
        } else if (c == '[') {
            value.Kind = TJsonValue::TKind::Array;
            ++At;
            if (!Take(']')) {
                do
                    value.Items.push_back(Value(depth + 1));
                while (Take(','));
                Expect(']');
            }
        } else if (c == '"') {
            value.Kind = TJsonValue::TKind::Text;
            value.Text = String();
        } else if (c >= '0' && c <= '9') {
            value.Kind = TJsonValue::TKind::Number;
            value.Number = Number();
        } else if (Word("true")) {
            value.Kind = TJsonValue::TKind::Bool;
            value.Bool = true;
        } else if (Word("false")) {
            value.Kind = TJsonValue::TKind::Bool;
        } else if (!Word("null")) {
            Fail("a value expected");
        }
        value.Raw = std::string(Text.substr(start, At - start));
        return value;
    }

    uint64_t Number()
    {
        uint64_t number = 0;
        const size_t start = At;
        while (At < Text.size() && Text[At] >= '0' && Text[At] <= '9') {
            const auto digit = uint64_t(Text[At] - '0');
            if (number > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                Fail("a number too large");
            number = number * 10 + digit;
            ++At;
        }
        if (Text[start] == '0' && At - start > 1)
            Fail("a number with a leading zero");
        if (At < Text.size() && (Text[At] == '.' || Text[At] == 'e' || Text[At] == 'E'))
            Fail("a whole number expected");
        return number;
    }

    unsigned Hex4()
    {
        if (At + 4 > Text.size())
            Fail("a \\u escape cut short");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = Text[At++];
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= unsigned(h - 'A' + 10);
            else
                Fail("a bad \\u escape");
        }
        return code;
    }

    static void AppendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | code >> 6);
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | code >> 12);
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | code >> 18);
            out += char(0x80 | (code >> 12 & 0x3F));
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    std::string String()
    {
        ++At; // the opening quote
        std::string out;
        for (;;) {
            if (At >= Text.size())
                Fail("a string without its closing quote");
            const char c = Text[At++];
            if (c == '"')
                return out;
            if (uint8_t(c) < 0x20)
                Fail("a control character in a string");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (At >= Text.size())
                Fail("an escape cut short");
            switch (const char e = Text[At++]) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = Hex4();
                if (code >= 0xD800 && code < 0xDC00) {
                    if (!Word("\\u"))
                        Fail("half a surrogate pair");
                    const unsigned low = Hex4();
                    if (low < 0xDC00 || low >= 0xE000)
                        Fail("half a surrogate pair");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    Fail("half a surrogate pair");
                }
                AppendUtf8(out, code);
                break;
            }
            default:
                Fail("a bad escape");
            }
        }
    }
};

} // namespace

const TJsonValue* TJsonValue::Find(std::string_view key) const
{
    for (size_t i = 0; i < Keys.size(); ++i)
        if (Keys[i] == key)
            return &Members[i];
    return nullptr;
}

TJsonValue ParseJson(std::string_view text)
{
    return TJsonReader(text).Whole();
}

} // namespace ternox::cli
