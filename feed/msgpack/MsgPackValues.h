#pragma once

#include "MsgPack.h"

#include <cmath>
#include <limits>
#include <type_traits>

/** The value classes behind `MsgPack`. Used by MsgPack.cpp and the decoder only. */
namespace msgpack11
{

namespace detail
{
/** Conversion between the numeric types: the ordinary static conversion, except that a
    floating value outside the target integer's range (or NaN) saturates (NaN gives 0) instead of
    being undefined behaviour. */
template<typename To, typename From>
To convertNumber (From value) noexcept
{
    if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>)
    {
        if (std::isnan (value))
            return 0;
        if (value <= (From) std::numeric_limits<To>::lowest())
            return std::numeric_limits<To>::lowest();
        // max() of a 32/64-bit type rounds up to 2^n as a float: anything at or above is out of range.
        if (value >= (From) std::numeric_limits<To>::max())
            return std::numeric_limits<To>::max();
        return static_cast<To> (value);
    }
    else
    {
        return static_cast<To> (value);
    }
}

/** Total order on doubles for keys: NaN sorts after every number and equals itself. */
inline bool doubleLess (double a, double b) noexcept
{
    if (std::isnan (a))
        return false;
    if (std::isnan (b))
        return true;
    return a < b;
}

/** Bytewise order, a proper prefix first; inline because object keys are short and mostly
    differ in their first bytes. */
inline bool bytesLess (const std::string& a, const std::string& b) noexcept
{
    const auto n = a.size() < b.size() ? a.size() : b.size();
    const auto* pa = reinterpret_cast<const unsigned char*> (a.data());
    const auto* pb = reinterpret_cast<const unsigned char*> (b.data());
    for (size_t i = 0; i < n; ++i)
        if (pa[i] != pb[i])
            return pa[i] < pb[i];
    return a.size() < b.size();
}

inline bool doubleEquals (double a, double b) noexcept
{
    return std::isnan (a) ? std::isnan (b) : a == b;
}

bool numberLess (const MsgPackValue& a, const MsgPackValue& b) noexcept;
bool numberEquals (const MsgPackValue& a, const MsgPackValue& b) noexcept;
} // namespace detail

/** Holds one stored value of one type code. Only ever compared with a value of the same code
    (numbers go through `NumberValue`), so the other side can be cast directly. */
template<MsgPack::Type tag, typename T>
class Value : public MsgPackValue
{
public:
    explicit Value (const T& v)
        : MsgPackValue (tag)
        , value (v)
    {
    }
    explicit Value (T&& v)
        : MsgPackValue (tag)
        , value (std::move (v))
    {
    }

    MsgPack::Type type() const override { return tag; }

    bool equals (const MsgPackValue& other) const override
    {
        return value == static_cast<const Value&> (other).value;
    }

    bool less (const MsgPackValue& other) const override
    {
        return value < static_cast<const Value&> (other).value;
    }

    const T value;
};

template<MsgPack::Type tag, typename T>
class NumberValue : public Value<tag, T>
{
public:
    using Value<tag, T>::Value;

    bool equals (const MsgPackValue& other) const override
    {
        return detail::numberEquals (*this, other);
    }
    bool less (const MsgPackValue& other) const override
    {
        return detail::numberLess (*this, other);
    }

    double number_value() const override { return detail::convertNumber<double> (this->value); }
    float float32_value() const override { return detail::convertNumber<float> (this->value); }
    double float64_value() const override { return detail::convertNumber<double> (this->value); }
    int32_t int_value() const override { return detail::convertNumber<int32_t> (this->value); }
    int8_t int8_value() const override { return detail::convertNumber<int8_t> (this->value); }
    int16_t int16_value() const override { return detail::convertNumber<int16_t> (this->value); }
    int32_t int32_value() const override { return detail::convertNumber<int32_t> (this->value); }
    int64_t int64_value() const override { return detail::convertNumber<int64_t> (this->value); }
    uint8_t uint8_value() const override { return detail::convertNumber<uint8_t> (this->value); }
    uint16_t uint16_value() const override { return detail::convertNumber<uint16_t> (this->value); }
    uint32_t uint32_value() const override { return detail::convertNumber<uint32_t> (this->value); }
    uint64_t uint64_value() const override { return detail::convertNumber<uint64_t> (this->value); }
};

class MsgPackFloat final : public NumberValue<MsgPack::FLOAT32, float>
{
public:
    using NumberValue::NumberValue;
};
class MsgPackDouble final : public NumberValue<MsgPack::FLOAT64, double>
{
public:
    using NumberValue::NumberValue;
};
class MsgPackInt8 final : public NumberValue<MsgPack::INT8, int8_t>
{
public:
    using NumberValue::NumberValue;
};
class MsgPackInt16 final : public NumberValue<MsgPack::INT16, int16_t>
{
public:
    using NumberValue::NumberValue;
};
class MsgPackInt32 final : public NumberValue<MsgPack::INT32, int32_t>
{
public:
    using NumberValue::NumberValue;
};
class MsgPackInt64 final : public NumberValue<MsgPack::INT64, int64_t>
{
public:
    using NumberValue::NumberValue;
};
class MsgPackUint8 final : public NumberValue<MsgPack::UINT8, uint8_t>
{
public:
    using NumberValue::NumberValue;
};
class MsgPackUint16 final : public NumberValue<MsgPack::UINT16, uint16_t>
{
public:
    using NumberValue::NumberValue;
};
class MsgPackUint32 final : public NumberValue<MsgPack::UINT32, uint32_t>
{
public:
    using NumberValue::NumberValue;
};
class MsgPackUint64 final : public NumberValue<MsgPack::UINT64, uint64_t>
{
public:
    using NumberValue::NumberValue;
};

class MsgPackBoolean final : public Value<MsgPack::BOOL, bool>
{
public:
    using Value::Value;
    bool bool_value() const override { return value; }
};

class MsgPackString final : public Value<MsgPack::STRING, std::string>
{
public:
    using Value::Value;
    const std::string& string_value() const override { return value; }
    bool less (const MsgPackValue& other) const override
    {
        return detail::bytesLess (value, static_cast<const MsgPackString&> (other).value);
    }
};

class MsgPackBinary final : public Value<MsgPack::BINARY, MsgPack::binary>
{
public:
    using Value::Value;
    const MsgPack::binary& binary_items() const override { return value; }
};

namespace detail
{
/** Three-way comparison (negative, 0, positive) in the order of `MsgPack::operator<`. Containers
    compare element by element with one comparison per element; the two-sided `<` of the
    standard containers would compare every nested element twice per level, so a value nested
    n deep would take 2^n steps (a 100-byte datagram could stall the receiver for good). */
int compareValues (const MsgPack& a, const MsgPack& b);
int compareArrays (const MsgPack::array& a, const MsgPack::array& b);
int compareObjects (const MsgPack::object& a, const MsgPack::object& b);
} // namespace detail

class MsgPackArray final : public Value<MsgPack::ARRAY, MsgPack::array>
{
public:
    using Value::Value;
    const MsgPack::array& array_items() const override { return value; }
    const MsgPack& operator[] (size_t index) const override;
    bool less (const MsgPackValue& other) const override
    {
        return detail::compareArrays (value, static_cast<const MsgPackArray&> (other).value) < 0;
    }
};

class MsgPackObject final : public Value<MsgPack::OBJECT, MsgPack::object>
{
public:
    using Value::Value;
    const MsgPack::object& object_items() const override { return value; }
    const MsgPack& operator[] (const std::string& key) const override;
    bool less (const MsgPackValue& other) const override
    {
        return detail::compareObjects (value, static_cast<const MsgPackObject&> (other).value) < 0;
    }
};

class MsgPackExtension final : public Value<MsgPack::EXTENSION, MsgPack::extension>
{
public:
    using Value::Value;
    const MsgPack::extension& extension_items() const override { return value; }
};

struct NullStruct
{
    bool operator== (NullStruct) const { return true; }
    bool operator<(NullStruct) const { return false; }
};

class MsgPackNull final : public Value<MsgPack::NUL, NullStruct>
{
public:
    MsgPackNull()
        : Value ({})
    {
    }
};

/** The shared single instances: null, true, false and the empty containers. Created on first
    use (thread-safe function-local static), never destroyed before the values that use them. */
struct Statics
{
    const std::shared_ptr<MsgPackValue> null = std::make_shared<MsgPackNull>();
    const std::shared_ptr<MsgPackValue> t = std::make_shared<MsgPackBoolean> (true);
    const std::shared_ptr<MsgPackValue> f = std::make_shared<MsgPackBoolean> (false);
    const std::string emptyString {};
    const MsgPack::array emptyArray {};
    const MsgPack::object emptyObject {};
    const MsgPack::binary emptyBinary {};
    const MsgPack::extension emptyExtension {};
    const MsgPack nullValue { null };

    static const Statics& get()
    {
        static const Statics* instance =
            new Statics(); // intentionally leaked: outlives every value
        return *instance;
    }
};

} // namespace msgpack11
