// Arithmetic operators. Integers are 32-bit, reals 32-bit floats computed
// through doubles. Where the original platform let a result overflow or
// leave a function's domain, the result is its IEEE value (an infinity or
// not-a-number), never an error and never undefined behaviour here.
#include "interp/mathops.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "interp/dict.h"
#include "interp/error.h"
#include "interp/numconv.h"
#include "interp/scanner.h"
#include "interp/random.h"
#include "interp/vm.h"

namespace {

// ---------------------------------------------------------------- helpers

constexpr double kPi = 3.14159265358979323846;

// The seed of the last srand (1 before any): process-wide.
int32_t last_seed = 1;

SableObject pop_number()
{
    SableObject o = sable_pop();
    if (!sable_is_number(o))
        sable_error(SABLE_TYPECHECK);
    return o;
}

int32_t pop_integer() { return sable_pop_type(SABLE_T_INTEGER).value.i; }

void push_real(double v) { sable_opush(sable_real(sable_to_real(v))); }

// Two integers whose exact result fits give an integer, else a real.
void push_int_or_real(int64_t v)
{
    if (v >= INT32_MIN && v <= INT32_MAX)
        sable_opush(sable_int(static_cast<int32_t>(v)));
    else
        push_real(static_cast<double>(v));
}

// Pops b then a for a binary operator on numbers.
struct Operands {
    SableObject a, b;
    bool integers() const { return sable_is(a, SABLE_T_INTEGER) && sable_is(b, SABLE_T_INTEGER); }
};
Operands pop_two()
{
    sable_need(2);
    Operands o;
    o.b = pop_number();
    o.a = pop_number();
    return o;
}

// Two integers on top whose exact result fits: replaced by it in place, as
// popping both and pushing the integer would. False, with nothing changed,
// for every other case.
template <typename F> bool integers_in_place(F f)
{
    if (sable_ostack.count < 2)
        return false;
    SableObject* top = sable_ostack.base + sable_ostack.count;
    if (!sable_is(top[-1], SABLE_T_INTEGER) || !sable_is(top[-2], SABLE_T_INTEGER))
        return false;
    int64_t v = f(int64_t(top[-2].value.i), int64_t(top[-1].value.i));
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    top[-2] = sable_int(static_cast<int32_t>(v));
    sable_ostack.count--;
    return true;
}

// One real operand through a function of doubles.
template <double (*F)(double)> void unary_real()
{
    push_real(F(sable_number(pop_number())));
}

double radians(double degrees) { return degrees * kPi / 180.0; }
double degrees(double radians) { return radians * 180.0 / kPi; }
double cos_degrees(double d) { return std::cos(radians(d)); }
double sin_degrees(double d) { return std::sin(radians(d)); }
double acos_degrees(double x) { return degrees(std::acos(x)); }
double asin_degrees(double x) { return degrees(std::asin(x)); }
double sqrt_d(double x) { return std::sqrt(x); }
double ln_d(double x) { return std::log(x); }
double log_d(double x) { return std::log10(x); }

// ---------------------------------------------------------------- operators

void op_add()
{
    if (integers_in_place([](int64_t a, int64_t b) { return a + b; }))
        return;
    Operands o = pop_two();
    if (o.integers())
        push_int_or_real(int64_t(o.a.value.i) + o.b.value.i);
    else
        push_real(sable_number(o.a) + sable_number(o.b));
}

void op_sub()
{
    if (integers_in_place([](int64_t a, int64_t b) { return a - b; }))
        return;
    Operands o = pop_two();
    if (o.integers())
        push_int_or_real(int64_t(o.a.value.i) - o.b.value.i);
    else
        push_real(sable_number(o.a) - sable_number(o.b));
}

void op_mul()
{
    if (integers_in_place([](int64_t a, int64_t b) { return a * b; }))
        return;
    Operands o = pop_two();
    if (o.integers())
        push_int_or_real(int64_t(o.a.value.i) * o.b.value.i);
    else
        push_real(sable_number(o.a) * sable_number(o.b));
}

void op_div()
{
    Operands o = pop_two();
    double b = sable_number(o.b);
    if (b == 0)
        sable_error(SABLE_UNDEFINEDRESULT);
    push_real(sable_number(o.a) / b);
}

void op_idiv()
{
    sable_need(2);
    int32_t b = pop_integer();
    int32_t a = pop_integer();
    // The one quotient outside the integers is undefined as well.
    if (b == 0 || (a == INT32_MIN && b == -1))
        sable_error(SABLE_UNDEFINEDRESULT);
    sable_opush(sable_int(a / b));
}

void op_mod()
{
    sable_need(2);
    int32_t b = pop_integer();
    int32_t a = pop_integer();
    if (b == 0)
        sable_error(SABLE_UNDEFINEDRESULT);
    sable_opush(sable_int(b == -1 ? 0 : a % b));
}

void op_abs()
{
    SableObject n = pop_number();
    if (sable_is(n, SABLE_T_REAL))
        sable_opush(sable_real(std::fabs(n.value.r)));
    else  // the smallest integer has no positive counterpart and stays
        sable_opush(sable_int(n.value.i < 0 ? static_cast<int32_t>(0u - uint32_t(n.value.i)) : n.value.i));
}

void op_neg()
{
    SableObject n = pop_number();
    if (sable_is(n, SABLE_T_REAL))
        sable_opush(sable_real(-n.value.r));
    else
        sable_opush(sable_int(static_cast<int32_t>(0u - uint32_t(n.value.i))));
}

// Integers come back unchanged; reals through a function of doubles.
template <double (*F)(double)> void rounding()
{
    SableObject n = pop_number();
    if (sable_is(n, SABLE_T_INTEGER))
        sable_opush(n);
    else
        push_real(F(n.value.r));
}

double ceil_d(double r) { return std::ceil(r); }
double floor_d(double r) { return std::floor(r); }
// Halves round up: -2.5 gives -2.
double round_d(double r) { return std::floor(r + 0.5); }
double truncate_d(double r) { return sable_real_to_int(r); }

void op_atan()
{
    Operands o = pop_two();
    double num = sable_number(o.a), den = sable_number(o.b);
    if (num == 0 && den == 0)
        sable_error(SABLE_UNDEFINEDRESULT);
    double angle = degrees(std::atan2(num, den));
    if (angle < 0)
        angle += 360.0;
    push_real(angle);
}

void op_exp()
{
    Operands o = pop_two();
    push_real(std::pow(sable_number(o.a), sable_number(o.b)));
}

void op_rand() { sable_opush(sable_int(sable_rand())); }

void op_srand()
{
    last_seed = pop_integer();
    sable_srand(static_cast<unsigned>(last_seed));
}

void op_rrand() { sable_opush(sable_int(last_seed)); }

const SableOperator mathops[] = {
    {.handler = op_add, .unwind = nullptr, .name = "add", .quick = SABLE_Q_ADD},
    {.handler = op_div, .unwind = nullptr, .name = "div"},
    {.handler = op_idiv, .unwind = nullptr, .name = "idiv"},
    {.handler = op_mod, .unwind = nullptr, .name = "mod"},
    {.handler = op_mul, .unwind = nullptr, .name = "mul", .quick = SABLE_Q_MUL},
    {.handler = op_sub, .unwind = nullptr, .name = "sub", .quick = SABLE_Q_SUB},
    {.handler = op_abs, .unwind = nullptr, .name = "abs"},
    {.handler = op_neg, .unwind = nullptr, .name = "neg"},
    {.handler = rounding<ceil_d>, .unwind = nullptr, .name = "ceiling"},
    {.handler = rounding<floor_d>, .unwind = nullptr, .name = "floor"},
    {.handler = rounding<round_d>, .unwind = nullptr, .name = "round"},
    {.handler = rounding<truncate_d>, .unwind = nullptr, .name = "truncate"},
    {.handler = unary_real<sqrt_d>, .unwind = nullptr, .name = "sqrt"},
    {.handler = op_atan, .unwind = nullptr, .name = "atan"},
    {.handler = unary_real<cos_degrees>, .unwind = nullptr, .name = "cos"},
    {.handler = unary_real<sin_degrees>, .unwind = nullptr, .name = "sin"},
    {.handler = op_exp, .unwind = nullptr, .name = "exp"},
    {.handler = unary_real<ln_d>, .unwind = nullptr, .name = "ln"},
    {.handler = unary_real<log_d>, .unwind = nullptr, .name = "log"},
    {.handler = op_rand, .unwind = nullptr, .name = "rand"},
    {.handler = op_srand, .unwind = nullptr, .name = "srand"},
    {.handler = op_rrand, .unwind = nullptr, .name = "rrand"},
};

const SableOperator mathops_extensions[] = {
    {.handler = unary_real<acos_degrees>, .unwind = nullptr, .name = "arccos"},
    {.handler = unary_real<asin_degrees>, .unwind = nullptr, .name = "arcsin"},
};

}  // namespace

void mathops_init()
{
    sable_add_ops(mathops, static_cast<int>(std::size(mathops)));
    if (sable_extensions)
        sable_add_ops(mathops_extensions, static_cast<int>(std::size(mathops_extensions)));
}
