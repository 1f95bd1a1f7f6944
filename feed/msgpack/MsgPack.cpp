/*
 * Gives MsgPack its value behaviour. A MsgPack holds a shared pointer to one MsgPackValue subclass
 * and forwards every accessor to it. The base class answers accessors that a value does not hold
 * with zero, false or references to shared empty statics. Null and both booleans reuse static
 * instances, while every other constructor allocates. Equality and ordering compare numbers by
 * value across their widths, strings byte by byte and other kinds first by type code, and they
 * walk arrays and objects element by element through three-way compares.
 */
#include "MsgPackValues.h"

namespace msgpack11
{

//==============================================================================
// Defaults of the base class: an empty/zero answer for every accessor a value does not hold.

double MsgPackValue::number_value() const
{
    return 0;
}
float MsgPackValue::float32_value() const
{
    return 0;
}
double MsgPackValue::float64_value() const
{
    return 0;
}
int32_t MsgPackValue::int_value() const
{
    return 0;
}
int8_t MsgPackValue::int8_value() const
{
    return 0;
}
int16_t MsgPackValue::int16_value() const
{
    return 0;
}
int32_t MsgPackValue::int32_value() const
{
    return 0;
}
int64_t MsgPackValue::int64_value() const
{
    return 0;
}
uint8_t MsgPackValue::uint8_value() const
{
    return 0;
}
uint16_t MsgPackValue::uint16_value() const
{
    return 0;
}
uint32_t MsgPackValue::uint32_value() const
{
    return 0;
}
uint64_t MsgPackValue::uint64_value() const
{
    return 0;
}
bool MsgPackValue::bool_value() const
{
    return false;
}
// Returns a reference to a shared empty string from Statics rather than to a temporary, so the
// reference stays valid when the value is not a string.
const std::string& MsgPackValue::string_value() const
{
    return Statics::get().emptyString;
}
const MsgPack::array& MsgPackValue::array_items() const
{
    return Statics::get().emptyArray;
}
const MsgPack::binary& MsgPackValue::binary_items() const
{
    return Statics::get().emptyBinary;
}
// Indexing a value that is neither an array nor an object yields the shared null, whose own
// operator[] is this default too, so a chained lookup such as v["a"][0] on the wrong kind ends in
// null.
const MsgPack& MsgPackValue::operator[] (size_t) const
{
    return Statics::get().nullValue;
}
const MsgPack::object& MsgPackValue::object_items() const
{
    return Statics::get().emptyObject;
}
const MsgPack& MsgPackValue::operator[] (const std::string&) const
{
    return Statics::get().nullValue;
}
const MsgPack::extension& MsgPackValue::extension_items() const
{
    return Statics::get().emptyExtension;
}

// An index past the end, including any index into an empty array, gives the shared null; so does a
// missing key in an object.
const MsgPack& MsgPackArray::operator[] (size_t index) const
{
    return index < value.size() ? value[index] : Statics::get().nullValue;
}

const MsgPack& MsgPackObject::operator[] (const std::string& key) const
{
    const auto found = value.find (key);
    return found != value.end() ? found->second : Statics::get().nullValue;
}

bool KeyLess::operator() (const MsgPack& a, const MsgPack& b) const
{
    return a < b;
}

// Orders a value against a plain string the way operator< does: a non-string sorts by its type
// code relative to STRING, and a string sorts by its bytes, so mixed comparisons agree with
// MsgPack-to-MsgPack ones.
bool KeyLess::operator() (const MsgPack& a, const std::string& b) const
{
    const auto t = a.type();
    return t != MsgPack::STRING ? t < MsgPack::STRING : detail::bytesLess (a.string_value(), b);
}

// Mirror of the overload above with the string on the left: a non-string b is greater exactly when
// its type code is above STRING.
bool KeyLess::operator() (const std::string& a, const MsgPack& b) const
{
    const auto t = b.type();
    return t != MsgPack::STRING ? MsgPack::STRING < t : detail::bytesLess (a, b.string_value());
}

//==============================================================================
namespace detail
{
// Codes with both low bits set are taken as integers and compared as int64, unless one is a UINT64
// above INT64_MAX; such a value is larger than every int64. For example, UINT64 2^63 against INT64
// -1 makes a big and b not, so the result is bBig, false. Other pairs are compared as doubles.
bool numberLess (const MsgPackValue& a, const MsgPackValue& b) noexcept
{
    const auto ta = a.type(), tb = b.type();
    const bool aInt = (ta & 3) == 3, bInt = (tb & 3) == 3;

    if (aInt && bInt)
    {
        const bool aBig = ta == MsgPack::UINT64 && a.uint64_value() > (uint64_t) INT64_MAX;
        const bool bBig = tb == MsgPack::UINT64 && b.uint64_value() > (uint64_t) INT64_MAX;
        if (aBig || bBig)
            return aBig && bBig ? a.uint64_value() < b.uint64_value() : bBig;
        return a.int64_value() < b.int64_value();
    }

    return doubleLess (a.float64_value(), b.float64_value());
}

// Equality is derived from numberLess: two numbers of different widths are equal when neither
// orders first. A b whose code lacks the low bit is not a number and is never equal.
bool numberEquals (const MsgPackValue& a, const MsgPackValue& b) noexcept
{
    if ((b.type() & 1) == 0)
        return false;
    return ! numberLess (a, b) && ! numberLess (b, a);
}

// Arrays and objects recurse here element by element, so each nested level is walked once instead
// of twice by a pair of one-sided < calls.
int compareValues (const MsgPack& a, const MsgPack& b)
{
    const auto ta = a.type(), tb = b.type();
    if (ta == MsgPack::ARRAY && tb == MsgPack::ARRAY)
        return compareArrays (a.array_items(), b.array_items());
    if (ta == MsgPack::OBJECT && tb == MsgPack::OBJECT)
        return compareObjects (a.object_items(), b.object_items());

    // Anything else is a different kind (decided by the type codes) or a value with nothing
    // nested in it, so the two one-sided comparisons cost no more than reading both values.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The first differing element decides. If one array is a prefix of the other, the shorter is less:
// [1,2] against [1,2,3] gives -1.
int compareArrays (const MsgPack::array& a, const MsgPack::array& b)
{
    const auto n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (const auto c = compareValues (a[i], b[i]); c != 0)
            return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Walks both objects in map order, comparing each key and then its value. When all shared pairs
// match, the object that ran out first is less.
int compareObjects (const MsgPack::object& a, const MsgPack::object& b)
{
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j)
    {
        if (const auto c = compareValues (i->first, j->first); c != 0)
            return c;
        if (const auto c = compareValues (i->second, j->second); c != 0)
            return c;
    }
    return i == a.end() ? (j == b.end() ? 0 : -1) : 1;
}
} // namespace detail

//==============================================================================
MsgPack::MsgPack() noexcept
    : ptr (Statics::get().null)
{
}
// Null, like the default constructor, shares one static value, and booleans pick one of two.
// Copies of these therefore compare equal at once by pointer.
MsgPack::MsgPack (std::nullptr_t) noexcept
    : ptr (Statics::get().null)
{
}
MsgPack::MsgPack (float value)
    : ptr (std::make_shared<MsgPackFloat> (value))
{
}
MsgPack::MsgPack (double value)
    : ptr (std::make_shared<MsgPackDouble> (value))
{
}
MsgPack::MsgPack (int8_t value)
    : ptr (std::make_shared<MsgPackInt8> (value))
{
}
MsgPack::MsgPack (int16_t value)
    : ptr (std::make_shared<MsgPackInt16> (value))
{
}
MsgPack::MsgPack (int32_t value)
    : ptr (std::make_shared<MsgPackInt32> (value))
{
}
MsgPack::MsgPack (int64_t value)
    : ptr (std::make_shared<MsgPackInt64> (value))
{
}
MsgPack::MsgPack (uint8_t value)
    : ptr (std::make_shared<MsgPackUint8> (value))
{
}
MsgPack::MsgPack (uint16_t value)
    : ptr (std::make_shared<MsgPackUint16> (value))
{
}
MsgPack::MsgPack (uint32_t value)
    : ptr (std::make_shared<MsgPackUint32> (value))
{
}
MsgPack::MsgPack (uint64_t value)
    : ptr (std::make_shared<MsgPackUint64> (value))
{
}
MsgPack::MsgPack (bool value)
    : ptr (value ? Statics::get().t : Statics::get().f)
{
}
MsgPack::MsgPack (const std::string& value)
    : ptr (std::make_shared<MsgPackString> (value))
{
}
MsgPack::MsgPack (std::string&& value)
    : ptr (std::make_shared<MsgPackString> (std::move (value)))
{
}
MsgPack::MsgPack (const char* value)
    : ptr (std::make_shared<MsgPackString> (std::string (value)))
{
}
MsgPack::MsgPack (const array& values)
    : ptr (std::make_shared<MsgPackArray> (values))
{
}
MsgPack::MsgPack (array&& values)
    : ptr (std::make_shared<MsgPackArray> (std::move (values)))
{
}
MsgPack::MsgPack (const object& values)
    : ptr (std::make_shared<MsgPackObject> (values))
{
}
MsgPack::MsgPack (object&& values)
    : ptr (std::make_shared<MsgPackObject> (std::move (values)))
{
}
MsgPack::MsgPack (const binary& values)
    : ptr (std::make_shared<MsgPackBinary> (values))
{
}
MsgPack::MsgPack (binary&& values)
    : ptr (std::make_shared<MsgPackBinary> (std::move (values)))
{
}
MsgPack::MsgPack (const extension& value)
    : ptr (std::make_shared<MsgPackExtension> (value))
{
}
MsgPack::MsgPack (extension&& value)
    : ptr (std::make_shared<MsgPackExtension> (std::move (value)))
{
}

// Every accessor forwards to the held value; a value of another kind answers with the base-class
// defaults above.
double MsgPack::number_value() const
{
    return ptr->number_value();
}
float MsgPack::float32_value() const
{
    return ptr->float32_value();
}
double MsgPack::float64_value() const
{
    return ptr->float64_value();
}
int32_t MsgPack::int_value() const
{
    return ptr->int_value();
}
int8_t MsgPack::int8_value() const
{
    return ptr->int8_value();
}
int16_t MsgPack::int16_value() const
{
    return ptr->int16_value();
}
int32_t MsgPack::int32_value() const
{
    return ptr->int32_value();
}
int64_t MsgPack::int64_value() const
{
    return ptr->int64_value();
}
uint8_t MsgPack::uint8_value() const
{
    return ptr->uint8_value();
}
uint16_t MsgPack::uint16_value() const
{
    return ptr->uint16_value();
}
uint32_t MsgPack::uint32_value() const
{
    return ptr->uint32_value();
}
uint64_t MsgPack::uint64_value() const
{
    return ptr->uint64_value();
}
bool MsgPack::bool_value() const
{
    return ptr->bool_value();
}
const std::string& MsgPack::string_value() const
{
    return ptr->string_value();
}
const MsgPack::array& MsgPack::array_items() const
{
    return ptr->array_items();
}
const MsgPack::binary& MsgPack::binary_items() const
{
    return ptr->binary_items();
}
const MsgPack::object& MsgPack::object_items() const
{
    return ptr->object_items();
}
const MsgPack::extension& MsgPack::extension_items() const
{
    return ptr->extension_items();
}
const MsgPack& MsgPack::operator[] (size_t index) const
{
    return (*ptr)[index];
}
const MsgPack& MsgPack::operator[] (const std::string& key) const
{
    return (*ptr)[key];
}

// Identical pointers, such as copies or the shared null and booleans, are equal at once. Two
// numbers are compared by value across widths; otherwise the type codes must match and the
// subclass's equals decides.
bool MsgPack::operator== (const MsgPack& other) const
{
    if (ptr == other.ptr)
        return true;

    const auto a = ptr->type(), b = other.ptr->type();
    if ((a & 1) && (b & 1))
        return detail::numberEquals (*ptr, *other.ptr);
    return a == b && ptr->equals (*other.ptr);
}

// The same pointer is never less. Strings take a direct byte comparison, whose static_cast relies
// on a STRING code always belonging to a MsgPackString. Numbers order by value, other mixed kinds
// by type code, and equal kinds by the subclass's less.
bool MsgPack::operator<(const MsgPack& other) const
{
    if (ptr == other.ptr)
        return false;

    const auto a = ptr->typeCode, b = other.ptr->typeCode;
    if (a == STRING && b == STRING) // the common case: object keys
        return detail::bytesLess (static_cast<const MsgPackString&> (*ptr).value,
                                  static_cast<const MsgPackString&> (*other.ptr).value);
    if ((a & 1) && (b & 1))
        return detail::numberLess (*ptr, *other.ptr);
    if (a != b)
        return a < b;
    return ptr->less (*other.ptr);
}

} // namespace msgpack11
