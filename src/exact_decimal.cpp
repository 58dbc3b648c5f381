#include "exact_decimal.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <system_error>

namespace meshcvt::core {

namespace {

// Powers of ten that are exact doubles.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int exact_power_limit = 22;

// True when `value` lies exactly halfway between two normal floats.
bool is_float_midpoint(double value)
{
    return (std::bit_cast<std::uint64_t>(value) & below_float_mask) == midpoint_bits;
}

}  // namespace

bool clinger_fast_path(std::uint64_t mantissa, long long exponent, float& value)
{
    if (mantissa > (std::uint64_t{1} << 53) || exponent < -exact_power_limit ||
        exponent > exact_power_limit)
        return false;
    const double exact_mantissa = static_cast<double>(mantissa);
    const double scaled = exponent < 0 ? exact_mantissa / exact_powers_of_ten[-exponent]
                                       : exact_mantissa * exact_powers_of_ten[exponent];
    if (is_float_midpoint(scaled))
        return false;
    value = static_cast<float>(scaled);
    return true;
}

float round_decimal_digits(const DecimalDigits& number)
{
    if (number.digit_count == 0)
        return 0.0f;
    float value = 0.0f;
    if (number.digit_count <= mantissa_digit_limit &&
        clinger_fast_path(number.mantissa, number.exponent, value))
        return value;
    // The number lies in [10^(lead - 1), 10^lead).
    const long long lead = number.exponent + number.digit_count;
    if (lead > 40)
        return std::numeric_limits<float>::infinity();
    if (lead < -46)  // below half the smallest subnormal, about 7.0e-46
        return 0.0f;

    char text[kept_digit_limit + 32];
    std::memcpy(text, number.digits, static_cast<std::size_t>(number.digit_count));
    char* end = text + number.digit_count;
    long long exponent = number.exponent;
    if (number.dropped_nonzero) {  // stands for all the dropped digits
        *end++ = '1';
        --exponent;
    }
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text, exponent).ptr;

    // from_chars leaves the value alone when it overflows or underflows.
    if (std::from_chars(text, end, value).ec == std::errc::result_out_of_range)
        value = lead > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
    return value;
}

}  // namespace meshcvt::core
