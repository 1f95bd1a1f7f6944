#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/** Immutable MessagePack values and their decoder.

    Only decoding is needed by the program: the deck feed sends MessagePack maps and this turns
    them into shared, read-only values. Values keep the width they had on the wire (a uint 16
    stays a `MsgPackUint16`); callers convert through the accessors, which never fail: a value
    of another kind answers 0, false, or the shared empty string/array/object/binary/extension.

    Plain C++ with no framework dependency, so the fuzz targets build it on their own. */
namespace msgpack11
{

class MsgPackValue;
class MsgPack;
class KeyCache;

/** Ordering of object keys, also usable with a plain string so that a lookup by text key
    needs no temporary value. */
struct KeyLess
{
    using is_transparent = void;
    bool operator() (const MsgPack& a, const MsgPack& b) const;
    bool operator() (const MsgPack& a, const std::string& b) const;
    bool operator() (const std::string& a, const MsgPack& b) const;
};

class MsgPack final
{
public:
    /** Type codes: bit 0 marks numbers, bit 1 integers. */
    enum Type
    {
        NUL = 4,
        FLOAT32 = 9,
        FLOAT64 = 13,
        INT8 = 19,
        INT16 = 23,
        INT32 = 27,
        INT64 = 31,
        UINT8 = 35,
        UINT16 = 39,
        UINT32 = 43,
        UINT64 = 47,
        BOOL = 48,
        STRING = 52,
        BINARY = 56,
        ARRAY = 60,
        OBJECT = 64,
        EXTENSION = 68
    };

    using array = std::vector<MsgPack>;
    using object = std::map<MsgPack, MsgPack, KeyLess>;
    using binary = std::vector<uint8_t>;
    using extension = std::pair<int8_t, binary>;

    /** The null value. */
    MsgPack() noexcept;
    MsgPack (std::nullptr_t) noexcept;

    // Constructors keep the C++ type's width, as the decoder keeps the wire width.
    MsgPack (float value);
    MsgPack (double value);
    MsgPack (int8_t value);
    MsgPack (int16_t value);
    MsgPack (int32_t value);
    MsgPack (int64_t value);
    MsgPack (uint8_t value);
    MsgPack (uint16_t value);
    MsgPack (uint32_t value);
    MsgPack (uint64_t value);
    MsgPack (bool value);
    MsgPack (const std::string& value);
    MsgPack (std::string&& value);
    MsgPack (const char* value);
    MsgPack (const array& values);
    MsgPack (array&& values);
    MsgPack (const object& values);
    MsgPack (object&& values);
    MsgPack (const binary& values);
    MsgPack (binary&& values);
    MsgPack (const extension& value);
    MsgPack (extension&& value);

    // Any other pointer would otherwise silently become a bool.
    MsgPack (void*) = delete;

    Type type() const noexcept;

    bool is_null() const { return type() == NUL; }
    bool is_number() const { return (type() & 1) != 0; }
    bool is_integer() const { return (type() & 3) == 3; }
    bool is_bool() const { return type() == BOOL; }
    bool is_string() const { return type() == STRING; }
    bool is_binary() const { return type() == BINARY; }
    bool is_array() const { return type() == ARRAY; }
    bool is_object() const { return type() == OBJECT; }
    bool is_extension() const { return type() == EXTENSION; }

    double number_value() const;
    float float32_value() const;
    double float64_value() const;
    int32_t int_value() const;
    int8_t int8_value() const;
    int16_t int16_value() const;
    int32_t int32_value() const;
    int64_t int64_value() const;
    uint8_t uint8_value() const;
    uint16_t uint16_value() const;
    uint32_t uint32_value() const;
    uint64_t uint64_value() const;
    bool bool_value() const;
    const std::string& string_value() const;
    const array& array_items() const;
    const binary& binary_items() const;
    const object& object_items() const;
    const extension& extension_items() const;

    /** Element `index` of an array; the null value for anything else. */
    const MsgPack& operator[] (size_t index) const;

    /** The value of the string key with exactly these bytes in an object; else the null value. */
    const MsgPack& operator[] (const std::string& key) const;

    /** Equality and ordering: different kinds order by type code (all numbers are one kind);
        numbers compare by value, integers exactly, anything involving a float as doubles. */
    bool operator== (const MsgPack& other) const;
    bool operator<(const MsgPack& other) const;
    bool operator!= (const MsgPack& other) const { return ! (*this == other); }
    bool operator<= (const MsgPack& other) const { return ! (other < *this); }
    bool operator> (const MsgPack& other) const { return other < *this; }
    bool operator>= (const MsgPack& other) const { return ! (*this < other); }

    /** Decodes one value from the start of `data`; trailing bytes are ignored.
        On success returns the value and leaves `error` untouched. On failure returns the null
        value and sets `error` to "null input", "end of buffer." or "format error.". */
    static MsgPack parse (const uint8_t* data, size_t size, std::string& error);
    static MsgPack parse (const std::string& data, std::string& error);

    /** Same, taking short map keys from `keys` (MsgPackKeyCache.h), which the caller keeps from
        one message to the next: a sender's repeated keys then cost no allocation. */
    static MsgPack parse (const uint8_t* data, size_t size, std::string& error, KeyCache& keys);

    /** Nesting limit: the top-level value has depth 0; a value deeper than this fails. */
    static constexpr int maxDepth = 200;

    explicit MsgPack (std::shared_ptr<MsgPackValue> value) noexcept
        : ptr (std::move (value))
    {
    }

private:
    std::shared_ptr<MsgPackValue> ptr;
};

/** Base of every value class; the defaults answer as an empty/zero value. */
class MsgPackValue
{
public:
    virtual bool equals (const MsgPackValue& other) const = 0;
    virtual bool less (const MsgPackValue& other) const = 0;
    virtual MsgPack::Type type() const = 0;
    virtual double number_value() const;
    virtual float float32_value() const;
    virtual double float64_value() const;
    virtual int32_t int_value() const;
    virtual int8_t int8_value() const;
    virtual int16_t int16_value() const;
    virtual int32_t int32_value() const;
    virtual int64_t int64_value() const;
    virtual uint8_t uint8_value() const;
    virtual uint16_t uint16_value() const;
    virtual uint32_t uint32_value() const;
    virtual uint64_t uint64_value() const;
    virtual bool bool_value() const;
    virtual const std::string& string_value() const;
    virtual const MsgPack::array& array_items() const;
    virtual const MsgPack::binary& binary_items() const;
    virtual const MsgPack& operator[] (size_t index) const;
    virtual const MsgPack::object& object_items() const;
    virtual const MsgPack& operator[] (const std::string& key) const;
    virtual const MsgPack::extension& extension_items() const;
    virtual ~MsgPackValue() = default;

    /** The same code `type()` answers, readable without a virtual call (key comparisons). */
    const MsgPack::Type typeCode;

protected:
    explicit MsgPackValue (MsgPack::Type code) noexcept
        : typeCode (code)
    {
    }
};

inline MsgPack::Type MsgPack::type() const noexcept
{
    return ptr->typeCode;
}

} // namespace msgpack11
