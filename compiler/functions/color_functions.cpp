/*
 * Implements the Sass colour functions: building colours from RGB or HSL, reading channels, mixing
 * and adjusting. Callbacks that can answer with CSS text look at raw arguments through argument()
 * first and call the raising fetchers only once a real colour is to be computed. HSL work is a
 * round trip: hsl_of turns the stored RGB into degrees and percentages, the callback changes
 * those, and hsla_to_color wraps, clamps and converts them back. Argument colours are left
 * untouched, since each change produces a new Color. The callbacks keep no state between calls,
 * and define_color_builtins ties them to their signatures, whose parameter names must match the
 * strings fetched here.
 */
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <locale>
#include <sstream>
#include <string>

#include "base/exceptions.hpp"
#include "base/utilities.hpp"
#include "context/context.hpp"
#include "eval/environment.hpp"
#include "functions/builtins.hpp"

namespace Sass {

  namespace {

    // A finished value has h in degrees and s and l in percent, which is what rgb_to_hsl returns
    // and hsla_to_color takes. Inside rgb_to_hsl the same fields briefly hold other units.
    struct HSL {
      double h;
      double s;
      double l;
    };

    // The bound argument, or null; reading never adds a slot to the frame.
    Expression* argument(Environment& env, const std::string& name)
    {
      // The pointer returned below is borrowed from the frame, so callers must not delete it or
      // keep it past the call.
      AST_Node_Obj* slot = env.find(name);
      return slot ? Cast<Expression>(slot->ptr()) : nullptr;
    }

    // An argument that is unbound or not a string reaches is_special_number as a null pointer.
    bool is_special_argument(Environment& env, const std::string& name)
    {
      return is_special_number(Cast<String_Constant>(argument(env, name)));
    }

    // Pass-through calls write their arguments in the nested style at
    // precision 5, whatever the compile's options.
    std::string passed_text(Environment& env, const std::string& name)
    {
      // An unbound name gives empty text, so a call written by call_text keeps its commas and
      // shows a gap instead of failing.
      Expression* value = argument(env, name);
      return value ? value->to_string() : "";
    }

    // Filter texts follow the compile's options.
    std::string filter_argument_text(Environment& env, const std::string& name, const Context& ctx)
    {
      Expression* value = argument(env, name);
      return value ? value->to_string(ctx.print_options()) : "";
    }

    // Joins the arguments in the order of `names`, not in the order the user wrote them: rgb with
    // 1, 2 and var(--b) gives "rgb(1, 2, var(--b))".
    std::string call_text(Environment& env, const std::string& function, std::initializer_list<const char*> names)
    {
      std::string text = function + "(";
      // Empty for the first name and a comma afterwards, so the text has neither a leading nor a
      // trailing separator.
      const char* separator = "";
      for (const char* name : names) {
        text += separator + passed_text(env, name);
        separator = ", ";
      }
      return text + ")";
    }

    // The call itself as CSS text when one of its arguments is a calc() or
    // var() string, else null.
    String_Constant* passed_through(Environment& env, const std::string& function,
                                    std::initializer_list<const char*> names, const Source_Span& pstate)
    {
      // One special argument is enough to turn the whole call into text, including the ordinary
      // arguments beside it. Callers must test this before using the number fetchers, which raise
      // on a string.
      for (const char* name : names) {
        if (is_special_argument(env, name)) return new String_Constant(pstate, call_text(env, function, names));
      }
      return nullptr;
    }

    // A negative precision counts as 0. Without the test, -1 would convert to the largest unsigned
    // value and ask for billions of digits.
    unsigned compile_precision(const Context& ctx)
    {
      int32_t precision = ctx.print_options().precision;
      return precision < 0 ? 0u : static_cast<unsigned>(precision);
    }

    // Into [0, upper]; NaN stays NaN.
    double clamp_upto(double value, double upper)
    {
      // Both comparisons are false for NaN, so it falls through unchanged. Code that converts the
      // result to an integer has to test for NaN itself.
      if (value < 0) return 0;
      if (value > upper) return upper;
      return value;
    }

    // Channels may be NaN or out of every integer range once adjust-color or
    // a host function made them: converting those directly is undefined.
    int32_t truncated_channel(double value)
    {
      if (std::isnan(value)) return 0;
      // Both limits are exact as doubles, so the tests cover every value the cast below could not
      // represent. What remains is cut toward zero: 254.9 gives 254.
      if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
      if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
      return static_cast<int32_t>(value);
    }

    // Into [0, 1], 1 itself staying 1. fmod is exact, so finite hues give
    // the same bits as stepping by whole turns would, in constant time even
    // for hues too large for a step to change them.
    double wrap_unit(double h)
    {
      // fmod keeps the sign of its first operand, so -0.25 leaves -0.25 and becomes 0.75. A whole
      // number such as -2 leaves negative zero, which is returned as plain 0.
      if (h < 0) {
        double rest = std::fmod(h, 1.0);
        return rest < 0 ? rest + 1 : 0.0;
      }
      // 1.25 becomes 0.25, while 2 leaves no remainder and becomes 1, in line with 1 itself
      // staying 1. NaN fails both tests and is returned as it came.
      if (h > 1) {
        double rest = std::fmod(h, 1.0);
        return rest == 0 ? 1.0 : rest;
      }
      return h;
    }

    // Takes channels on the 0..255 scale. Channels outside it are not clamped, so lightness can
    // come out below 0 or above 100; lighten and darken allow for that.
    HSL rgb_to_hsl(double r, double g, double b)
    {
      r /= 255;
      g /= 255;
      b /= 255;
      // The larger of green and blue is found first, then red is compared with >=, so a tie goes
      // to red. max and min are copies of channels, which is why the == tests further down are
      // exact.
      double max = b > g ? b : g;
      if (r >= max) max = r;
      double min = b < g ? b : g;
      if (r <= min) min = r;
      double d = max - min;
      // Until the return, s and l are fractions and h counts sixths of the wheel.
      HSL hsl{0, 0, (max + min) / 2};
      // Greys have no hue, and the formulas below would divide by a difference of zero; for black
      // the saturation would be 0 / 0. The tolerance also catches channels that differ by rounding
      // noise alone.
      if (std::fabs(d) < 1e-14) return {0, 0, hsl.l * 100};

      // Saturation is the spread divided by the largest spread possible at this lightness. For
      // 255, 0, 0 the lightness is 0.5 and the second form gives 1 / (2 - 1 - 0) = 1.
      hsl.s = hsl.l < 0.5 ? d / (max + min) : d / (2 - max - min);
      // Adding 6 when green is below blue keeps the hue from going negative. For 255, 0, 255 red
      // wins the tie, (0 - 1) / 1 + 6 is 5 sixths, and the result is 300 degrees.
      if (max == r) hsl.h = (g - b) / d + (g < b ? 6 : 0);
      else if (max == g) hsl.h = (b - r) / d + 2;
      else if (max == b) hsl.h = (r - g) / d + 4;
      return {hsl.h / 6 * 360, hsl.s * 100, hsl.l * 100};
    }

    // One channel of the HSL conversion, between the low level m1 and the high level m2. It rises
    // over the first sixth of the wheel, stays at m2 up to one half, falls until two thirds and
    // rests at m1 after that.
    double hue_channel(double m1, double m2, double t)
    {
      // The caller shifts the hue by a third either way, so t arrives anywhere from -1/3 to 4/3
      // and has to be wrapped before the sixths are compared.
      t = wrap_unit(t);
      if (t * 6 < 1) return m1 + (m2 - m1) * t * 6;
      if (t * 2 < 1) return m2;
      if (t * 3 < 2) return m1 + (m2 - m1) * (2.0 / 3.0 - t) * 6;
      return m1;
    }

    // Hue is in degrees and may lie outside one turn; saturation and lightness are percentages and
    // are clamped here, so callers may pass sums that overshoot. Alpha goes into the new colour
    // unchanged, so a caller that needs it bounded must do that first.
    Color* hsla_to_color(double h, double s, double l, double a, const Source_Span& pstate)
    {
      // A hue that is not finite has no position on the wheel.
      h = std::isfinite(h) ? wrap_unit(h / 360) : 0;
      s = clamp_upto(s / 100, 1);
      l = clamp_upto(l / 100, 1);
      // The tiny saturation keeps the hue in the channels of a grey. At lightness 50% they end up
      // about 1e-10 apart as fractions, above the 1e-14 tolerance of rgb_to_hsl, so a later hue()
      // can still recover the angle.
      if (s == 0) s = 1e-10;
      // For hue 120, saturation 100 and lightness 25, m2 is 0.25 * 2 = 0.5 and m1 is 0. Green then
      // reads m2 and the others m1, giving 0, 127.5, 0 with no rounding.
      double m2 = l <= 0.5 ? l * (s + 1) : l + s - l * s;
      double m1 = l * 2 - m2;
      double r = hue_channel(m1, m2, h + 1.0 / 3.0) * 255;
      double g = hue_channel(m1, m2, h) * 255;
      double b = hue_channel(m1, m2, h - 1.0 / 3.0) * 255;
      return new Color(pstate, r, g, b, a);
    }

    // `weight` is the percentage of c1. The colour channels use a share corrected for the
    // difference in alpha, so the more opaque colour counts for more, while the resulting alpha
    // uses the plain percentage.
    Color* mix_colors(const Context& ctx, const Source_Span& pstate, const Color* c1, const Color* c2,
                      double weight)
    {
      double p = weight / 100;
      // Weight and alpha difference both run from -1 to 1 here. At weight 50 with alphas 1 and
      // 0.5, x is 0, a is 0.5 and y is 0.5, so c1 contributes 0.75 of the colour and the alpha is
      // 0.75.
      double x = 2 * p - 1;
      double a = c1->a() - c2->a();
      // x * a is -1 when one colour has all the weight and is fully transparent beside an opaque
      // one. The quotient would be 0 / 0 there, so the weight alone decides.
      double y = x * a == -1 ? x : (x + a) / (1 + x * a);
      double w1 = (y + 1) / 2;
      double w2 = 1 - w1;
      unsigned precision = compile_precision(ctx);
      // The three channels are rounded at the compile's precision; the alpha below is not.
      double b = round_number(w1 * c1->b() + w2 * c2->b(), precision);
      double g = round_number(w1 * c1->g() + w2 * c2->g(), precision);
      double r = round_number(w1 * c1->r() + w2 * c2->r(), precision);
      return new Color(pstate, r, g, b, c1->a() * p + c2->a() * (1 - p));
    }

    HSL hsl_of(const Color* color) { return rgb_to_hsl(color->r(), color->g(), color->b()); }

    // Builds a new node because the argument may still be bound to a variable elsewhere. The alpha
    // is taken as given, so bounding it is up to the caller.
    Color* with_alpha(const Color* color, double alpha, const Source_Span& pstate)
    {
      return new Color(pstate, color->r(), color->g(), color->b(), alpha);
    }

    String_Quoted* filter_text(const std::string& text, const Source_Span& pstate)
    {
      return new String_Quoted(pstate, text);
    }

    // ---- construction and channels ----

    VELMORA_BUILTIN(builtin_rgb)
    {
      // This has to come before the channel fetchers, which would raise on a calc() or var()
      // string.
      if (String_Constant* text = passed_through(env, "rgb", {"$red", "$green", "$blue"}, pstate)) return text;
      // Channels are fetched from last to first, so when several are wrong the error names the
      // last one. Reordering these lines changes which message the user sees.
      double b = get_arg_color_channel("$blue", env, signature, pstate, traces);
      double g = get_arg_color_channel("$green", env, signature, pstate, traces);
      double r = get_arg_color_channel("$red", env, signature, pstate, traces);
      return new Color(pstate, r, g, b);
    }

    VELMORA_BUILTIN(builtin_rgba_4)
    {
      if (String_Constant* text = passed_through(env, "rgba", {"$red", "$green", "$blue", "$alpha"}, pstate)) {
        return text;
      }
      double a = get_arg_alpha_channel("$alpha", env, signature, pstate, traces);
      double b = get_arg_color_channel("$blue", env, signature, pstate, traces);
      double g = get_arg_color_channel("$green", env, signature, pstate, traces);
      double r = get_arg_color_channel("$red", env, signature, pstate, traces);
      return new Color(pstate, r, g, b, a);
    }

    // The two-argument form has three outcomes: the call as text when the colour is special, text
    // with the channels written out when only the alpha is, and otherwise a copy of the colour
    // with a new alpha.
    VELMORA_BUILTIN(builtin_rgba_2)
    {
      if (is_special_argument(env, "$color")) {
        return new String_Constant(pstate, call_text(env, "rgba", {"$color", "$alpha"}));
      }
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      // The colour is known here but the alpha is not, so rgba(red, var(--a)) becomes "rgba(255,
      // 0, 0, var(--a))".
      if (is_special_argument(env, "$alpha")) {
        std::ostringstream text;
        // A global locale with digit grouping would otherwise put separators into channels of 1000
        // and more.
        text.imbue(std::locale::classic());
        text << "rgba(" << truncated_channel(color->r()) << ", " << truncated_channel(color->g()) << ", "
             << truncated_channel(color->b()) << ", " << passed_text(env, "$alpha") << ")";
        return new String_Constant(pstate, text.str());
      }
      // The alpha fetch can raise, so the copy stays in a Color_Obj until disown() releases the
      // pointer to the caller.
      Color_Obj copy = new Color(color);
      copy->a(get_arg_alpha_channel("$alpha", env, signature, pstate, traces));
      // The copy must not keep the display text of the original, which describes the colour with
      // its old alpha.
      copy->disp("");
      return copy.disown();
    }

    // The channel is returned as stored, without rounding or clamping, so it can have a fraction,
    // as the 127.5 of hsl(120, 100%, 25%) does.
    VELMORA_BUILTIN(builtin_red)
    {
      return new Number(pstate, get_arg_color("$color", env, signature, pstate, traces)->r());
    }

    VELMORA_BUILTIN(builtin_green)
    {
      return new Number(pstate, get_arg_color("$color", env, signature, pstate, traces)->g());
    }

    VELMORA_BUILTIN(builtin_blue)
    {
      return new Number(pstate, get_arg_color("$color", env, signature, pstate, traces)->b());
    }

    // With the default weight of 50% and equal alphas, both colours contribute one half.
    VELMORA_BUILTIN(builtin_mix)
    {
      Color* first = get_arg_color("$color-1", env, signature, pstate, traces);
      Color* second = get_arg_color("$color-2", env, signature, pstate, traces);
      double weight = get_arg_ranged_number("$weight", env, signature, pstate, traces, -0.0, 100);
      return mix_colors(ctx, pstate, first, second, weight);
    }

    VELMORA_BUILTIN(builtin_hsl)
    {
      if (String_Constant* text = passed_through(env, "hsl", {"$hue", "$saturation", "$lightness"}, pstate)) {
        return text;
      }
      // No range is checked here: hsla_to_color clamps saturation and lightness and wraps the hue,
      // so a hue of 480 acts as 120. Fetching from last to first again decides which error appears
      // first.
      double l = get_arg_reduced_value("$lightness", env, signature, pstate, traces);
      double s = get_arg_reduced_value("$saturation", env, signature, pstate, traces);
      double h = get_arg_reduced_value("$hue", env, signature, pstate, traces);
      return hsla_to_color(h, s, l, 1, pstate);
    }

    VELMORA_BUILTIN(builtin_hsla)
    {
      String_Constant* text = passed_through(env, "hsla", {"$hue", "$saturation", "$lightness", "$alpha"}, pstate);
      if (text) return text;
      double a = get_arg_reduced_value("$alpha", env, signature, pstate, traces);
      double l = get_arg_reduced_value("$lightness", env, signature, pstate, traces);
      double s = get_arg_reduced_value("$saturation", env, signature, pstate, traces);
      double h = get_arg_reduced_value("$hue", env, signature, pstate, traces);
      return hsla_to_color(h, s, l, a, pstate);
    }

    // The hue is computed from the stored channels on each call, so a colour built with hsl() can
    // return an angle that differs from the one given by floating-point error.
    VELMORA_BUILTIN(builtin_hue)
    {
      return new Number(pstate, hsl_of(get_arg_color("$color", env, signature, pstate, traces)).h, "deg");
    }

    VELMORA_BUILTIN(builtin_saturation)
    {
      return new Number(pstate, hsl_of(get_arg_color("$color", env, signature, pstate, traces)).s, "%");
    }

    VELMORA_BUILTIN(builtin_lightness)
    {
      return new Number(pstate, hsl_of(get_arg_color("$color", env, signature, pstate, traces)).l, "%");
    }

    // ---- fixed adjustments and filter forms ----

    VELMORA_BUILTIN(builtin_adjust_hue)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      double degrees = get_arg_reduced_value("$degrees", env, signature, pstate, traces);
      HSL hsl = hsl_of(color);
      // The sum may leave 0..360: 350 + 20 gives 370, which hsla_to_color wraps to 10.
      return hsla_to_color(hsl.h + degrees, hsl.s, hsl.l, color->a(), pstate);
    }

    VELMORA_BUILTIN(builtin_lighten)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      double amount = get_arg_ranged_number("$amount", env, signature, pstate, traces, -0.0, 100);
      HSL hsl = hsl_of(color);
      // Starting from at least 0 makes the whole amount count. From a lightness of -10, adding 20
      // would otherwise give 10 instead of 20.
      double l = hsl.l < 0 ? 0 : hsl.l;
      return hsla_to_color(hsl.h, hsl.s, l + amount, color->a(), pstate);
    }

    VELMORA_BUILTIN(builtin_darken)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      double amount = get_arg_ranged_number("$amount", env, signature, pstate, traces, -0.0, 100);
      HSL hsl = hsl_of(color);
      // The mirror of lighten: a colour at 117 darkened by 20 gives 80, not 97.
      double l = hsl.l > 100 ? 100 : hsl.l;
      return hsla_to_color(hsl.h, hsl.s, l - amount, color->a(), pstate);
    }

    VELMORA_BUILTIN(builtin_saturate)
    {
      // The default for $amount is false, so saturate(50%) binds its one argument to $color and
      // comes back as the CSS filter text "saturate(50%)". Any $amount that is not a number takes
      // this path too.
      if (!exact_cast<Number>(argument(env, "$amount"))) {
        return filter_text("saturate(" + filter_argument_text(env, "$color", ctx) + ")", pstate);
      }
      double amount = get_arg_ranged_number("$amount", env, signature, pstate, traces, -0.0, 100);
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      HSL hsl = hsl_of(color);
      return hsla_to_color(hsl.h, clamp_upto(hsl.s + amount, 100), hsl.l, color->a(), pstate);
    }

    VELMORA_BUILTIN(builtin_desaturate)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      double amount = get_arg_ranged_number("$amount", env, signature, pstate, traces, -0.0, 100);
      HSL hsl = hsl_of(color);
      // The clamp covers both ends: 30 less 50 gives 0, and a stored saturation above 100 still
      // ends within range.
      return hsla_to_color(hsl.h, clamp_upto(hsl.s - amount, 100), hsl.l, color->a(), pstate);
    }

    VELMORA_BUILTIN(builtin_grayscale)
    {
      // A number cannot be a colour, so the call is taken as the CSS filter of the same name and
      // returned as text.
      if (exact_cast<Number>(argument(env, "$color"))) {
        return filter_text("grayscale(" + filter_argument_text(env, "$color", ctx) + ")", pstate);
      }
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      HSL hsl = hsl_of(color);
      return hsla_to_color(hsl.h, 0, hsl.l, color->a(), pstate);
    }

    VELMORA_BUILTIN(builtin_complement)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      HSL hsl = hsl_of(color);
      // Half a turn either way is the same angle. Hue 60 becomes -120, which hsla_to_color wraps
      // to 240.
      return hsla_to_color(hsl.h - 180, hsl.s, hsl.l, color->a(), pstate);
    }

    VELMORA_BUILTIN(builtin_invert)
    {
      if (exact_cast<Number>(argument(env, "$color"))) {
        return filter_text("invert(" + filter_argument_text(env, "$color", ctx) + ")", pstate);
      }
      double weight = get_arg_ranged_number("$weight", env, signature, pstate, traces, -0.0, 100);
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      // The inverse is needed just for the mix, so the Color_Obj holds it and mix_colors returns a
      // separate colour. Both have the same alpha, so the weight is the exact share of the
      // inverse: 100 gives it in full and 0 gives the original colour.
      Color_Obj inverse = new Color(pstate, 255 - color->r(), 255 - color->g(), 255 - color->b(), color->a());
      return mix_colors(ctx, pstate, inverse, color, weight);
    }

    // Serves alpha() and opacity().
    VELMORA_BUILTIN(builtin_alpha)
    {
      Expression* given = argument(env, "$color");
      // The text depends on the type of the argument and not on the name called: a string gives
      // alpha(...) and a number gives opacity(...) under either name. Whatever is left goes to the
      // colour fetcher, which raises if it is not a colour.
      if (String_Constant* text = Cast<String_Constant>(given)) {
        return filter_text("alpha(" + text->value() + ")", pstate);
      }
      if (exact_cast<Number>(given)) {
        return filter_text("opacity(" + given->to_string(ctx.print_options()) + ")", pstate);
      }
      return new Number(pstate, get_arg_color("$color", env, signature, pstate, traces)->a());
    }

    // Serves opacify() and fade-in().
    VELMORA_BUILTIN(builtin_opacify)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      // The amount is a fraction from 0 to 1, unlike the percentages of lighten and saturate.
      // Opacifying an alpha of 0.8 by 0.5 stops at 1.
      double amount = get_arg_ranged_number("$amount", env, signature, pstate, traces, -0.0, 1);
      double alpha = color->a() + amount;
      return with_alpha(color, alpha > 1 ? 1 : alpha, pstate);
    }

    // Serves transparentize() and fade-out().
    VELMORA_BUILTIN(builtin_transparentize)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      double amount = get_arg_ranged_number("$amount", env, signature, pstate, traces, -0.0, 1);
      double alpha = color->a() - amount;
      return with_alpha(color, alpha < 0 ? 0 : alpha, pstate);
    }

    // ---- adjust-color, scale-color, change-color ----

    // The optional channel arguments; only a number counts as given.
    struct Channel_Options {
      // Borrowed pointers into the frame, null when the option is absent. An option of 0 is still
      // given, because the tests look at the pointer and not at the value.
      Number* red;
      Number* green;
      Number* blue;
      Number* hue;
      Number* saturation;
      Number* lightness;
      Number* alpha;

      explicit Channel_Options(Environment& env)
        : red(exact_cast<Number>(argument(env, "$red"))),
          green(exact_cast<Number>(argument(env, "$green"))),
          blue(exact_cast<Number>(argument(env, "$blue"))),
          hue(exact_cast<Number>(argument(env, "$hue"))),
          saturation(exact_cast<Number>(argument(env, "$saturation"))),
          lightness(exact_cast<Number>(argument(env, "$lightness"))),
          alpha(exact_cast<Number>(argument(env, "$alpha")))
      {}

      // Alpha belongs to neither group, since it may accompany both and may also be given alone.
      bool rgb() const { return red || green || blue; }
      bool hsl() const { return hue || saturation || lightness; }
    };

    // Raised after the colour is read and before any amount is.
    Channel_Options channel_options(Environment& env, const std::string& function, const Source_Span& pstate,
                                    const Backtraces& traces)
    {
      Channel_Options given(env);
      if (given.rgb() && given.hsl()) {
        throw_syntax_error("Cannot specify HSL and RGB values for a color at the same time for `" + function + "'",
                           pstate, traces);
      }
      return given;
    }

    // Marked noreturn so that the callbacks can end with this call and need no return after it.
    [[noreturn]] void not_enough_arguments(const std::string& function, const Source_Span& pstate,
                                           const Backtraces& traces)
    {
      throw_syntax_error("not enough arguments for `" + function + "'", pstate, traces);
    }

    // Fetches a given option in [lower, upper]; one not given counts `absent`.
    struct Option_Fetcher {
      Environment& env;
      const char* signature;
      const Source_Span& pstate;
      const Backtraces& traces;

      // `given` serves as a presence test; the value is read again by name to get the range check
      // and its message. The two must therefore refer to the same option.
      double operator()(const Number* given, const char* name, double lower, double upper, double absent) const
      {
        if (!given) return absent;
        return get_arg_ranged_number(name, env, signature, pstate, traces, lower, upper);
      }
    };

    // Adds the given amounts to the current values, so an option left out counts 0. RGB sums are
    // stored as they are and can leave 0..255: 250 + 20 is kept as 270. HSL sums are clamped and
    // wrapped by hsla_to_color.
    VELMORA_BUILTIN(builtin_adjust_color)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      Channel_Options given = channel_options(env, "adjust-color", pstate, traces);
      Option_Fetcher fetch{env, signature, pstate, traces};
      if (given.rgb()) {
        double r = fetch(given.red, "$red", -255, 255, 0);
        double g = fetch(given.green, "$green", -255, 255, 0);
        double b = fetch(given.blue, "$blue", -255, 255, 0);
        double a = fetch(given.alpha, "$alpha", -1, 1, 0);
        return new Color(pstate, color->r() + r, color->g() + g, color->b() + b, color->a() + a);
      }
      if (given.hsl()) {
        HSL hsl = hsl_of(color);
        double s = fetch(given.saturation, "$saturation", -100, 100, 0);
        double l = fetch(given.lightness, "$lightness", -100, 100, 0);
        double a = fetch(given.alpha, "$alpha", -1, 1, 0);
        // The hue has no range check because every finite angle is valid and is wrapped later.
        double h = given.hue ? given.hue->value() : 0;
        return hsla_to_color(hsl.h + h, hsl.s + s, hsl.l + l, color->a() + a, pstate);
      }
      if (given.alpha) return with_alpha(color, color->a() + given.alpha->value(), pstate);
      not_enough_arguments("adjust-color", pstate, traces);
    }

    // v moved by the fraction f of the way toward top (f > 0) or toward 0.
    double scaled(double v, double f, double top) { return f > 0 ? v + f * (top - v) : v + f * v; }

    VELMORA_BUILTIN(builtin_scale_color)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      Channel_Options given = channel_options(env, "scale-color", pstate, traces);
      Option_Fetcher fetch{env, signature, pstate, traces};
      if (given.rgb()) {
        // Options are percentages of the remaining distance and are divided by 100 for scaled().
        // One left out becomes 0, which keeps its channel.
        double r = fetch(given.red, "$red", -100, 100, 0) / 100;
        double g = fetch(given.green, "$green", -100, 100, 0) / 100;
        double b = fetch(given.blue, "$blue", -100, 100, 0) / 100;
        double a = fetch(given.alpha, "$alpha", -100, 100, 0) / 100;
        return new Color(pstate, scaled(color->r(), r, 255), scaled(color->g(), g, 255),
                         scaled(color->b(), b, 255), scaled(color->a(), a, 1));
      }
      if (given.hsl()) {
        double h = fetch(given.hue, "$hue", -100, 100, 0) / 100;
        double s = fetch(given.saturation, "$saturation", -100, 100, 0) / 100;
        double l = fetch(given.lightness, "$lightness", -100, 100, 0) / 100;
        double a = fetch(given.alpha, "$alpha", -100, 100, 0) / 100;
        HSL hsl = hsl_of(color);
        return hsla_to_color(scaled(hsl.h, h, 360), scaled(hsl.s, s, 100), scaled(hsl.l, l, 100),
                             scaled(color->a(), a, 1), pstate);
      }
      if (given.alpha) {
        double a = fetch(given.alpha, "$alpha", -100, 100, 0) / 100;
        return with_alpha(color, scaled(color->a(), a, 1), pstate);
      }
      not_enough_arguments("scale-color", pstate, traces);
    }

    // Replaces values instead of moving them. The current channel is passed as the value for an
    // absent option, and it skips the range check, so a channel already outside 0..255 stays
    // there.
    VELMORA_BUILTIN(builtin_change_color)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      Channel_Options given = channel_options(env, "change-color", pstate, traces);
      Option_Fetcher fetch{env, signature, pstate, traces};
      if (given.rgb()) {
        double a = fetch(given.alpha, "$alpha", -0.0, 1, color->a());
        double b = fetch(given.blue, "$blue", -0.0, 255, color->b());
        double g = fetch(given.green, "$green", -0.0, 255, color->g());
        double r = fetch(given.red, "$red", -0.0, 255, color->r());
        return new Color(pstate, r, g, b, a);
      }
      if (given.hsl()) {
        HSL hsl = hsl_of(color);
        // fmod keeps the sign, so 400 becomes 40 and -30 stays -30 until hsla_to_color wraps it to
        // 330.
        double h = given.hue ? std::fmod(given.hue->value(), 360) : hsl.h;
        double s = fetch(given.saturation, "$saturation", -0.0, 100, hsl.s);
        double l = fetch(given.lightness, "$lightness", -0.0, 100, hsl.l);
        double a = fetch(given.alpha, "$alpha", -0.0, 1, color->a());
        return hsla_to_color(h, s, l, a, pstate);
      }
      // The last 0 is unused, because this branch runs only when the alpha is given.
      if (given.alpha) return with_alpha(color, fetch(given.alpha, "$alpha", -0.0, 1, 0), pstate);
      not_enough_arguments("change-color", pstate, traces);
    }

    // Rounded at the compile's precision into 0..255; NaN counts 0.
    unsigned hex_byte(double value, unsigned precision)
    {
      // NaN passes through clamp_upto, and converting it to unsigned is undefined, so it is
      // handled first.
      if (std::isnan(value)) return 0;
      // Clamping comes before the conversion so that the result fits two hex digits. The cast
      // drops any fraction the rounding leaves.
      return static_cast<unsigned>(round_number(clamp_upto(value, 255), precision));
    }

    // Writes the alpha ahead of the three channels, two upper-case digits each: opaque red gives
    // "#FFFF0000".
    VELMORA_BUILTIN(builtin_ie_hex_str)
    {
      Color* color = get_arg_color("$color", env, signature, pstate, traces);
      unsigned precision = compile_precision(ctx);
      // Alpha is scaled from 0..1 to the 0..255 of the channels so that one loop can write all
      // four.
      double alpha = std::isnan(color->a()) ? 0 : clamp_upto(color->a(), 1) * 255;
      static const char digits[] = "0123456789ABCDEF";
      std::string text = "#";
      for (double channel : {alpha, color->r(), color->g(), color->b()}) {
        unsigned byte = hex_byte(channel, precision);
        // The high and low halves of the byte each index the 16 digits, which holds because
        // hex_byte does not exceed 255.
        text += digits[byte >> 4];
        text += digits[byte & 15];
      }
      return new String_Quoted(pstate, text);
    }

  }

  // Parameter names in a signature must match the names the callback reads. argument() returns
  // null for an unknown name, so a misspelt option would count as not given instead of raising an
  // error.
  void define_color_builtins(Context& ctx, Environment& root)
  {
    define_builtin(ctx, "rgb($red, $green, $blue)", builtin_rgb, root);
    // rgba has two parameter lists, so the bare name gets a dispatcher and each overload is
    // registered with its argument count, 4 or 2.
    define_overload_dispatcher("rgba", root);
    define_builtin_overload(ctx, "rgba($red, $green, $blue, $alpha)", builtin_rgba_4, 4, root);
    define_builtin_overload(ctx, "rgba($color, $alpha)", builtin_rgba_2, 2, root);
    define_builtin(ctx, "red($color)", builtin_red, root);
    define_builtin(ctx, "green($color)", builtin_green, root);
    define_builtin(ctx, "blue($color)", builtin_blue, root);
    define_builtin(ctx, "mix($color-1, $color-2, $weight: 50%)", builtin_mix, root);
    define_builtin(ctx, "hsl($hue, $saturation, $lightness)", builtin_hsl, root);
    define_builtin(ctx, "hsla($hue, $saturation, $lightness, $alpha)", builtin_hsla, root);
    define_builtin(ctx, "hue($color)", builtin_hue, root);
    define_builtin(ctx, "saturation($color)", builtin_saturation, root);
    define_builtin(ctx, "lightness($color)", builtin_lightness, root);
    define_builtin(ctx, "adjust-hue($color, $degrees)", builtin_adjust_hue, root);
    define_builtin(ctx, "lighten($color, $amount)", builtin_lighten, root);
    define_builtin(ctx, "darken($color, $amount)", builtin_darken, root);
    // The false default is what sends a call with one argument to the filter form.
    define_builtin(ctx, "saturate($color, $amount: false)", builtin_saturate, root);
    define_builtin(ctx, "desaturate($color, $amount)", builtin_desaturate, root);
    define_builtin(ctx, "grayscale($color)", builtin_grayscale, root);
    define_builtin(ctx, "complement($color)", builtin_complement, root);
    define_builtin(ctx, "invert($color, $weight: 100%)", builtin_invert, root);
    define_builtin(ctx, "alpha($color)", builtin_alpha, root);
    define_builtin(ctx, "opacity($color)", builtin_alpha, root);
    define_builtin(ctx, "opacify($color, $amount)", builtin_opacify, root);
    define_builtin(ctx, "fade-in($color, $amount)", builtin_opacify, root);
    define_builtin(ctx, "transparentize($color, $amount)", builtin_transparentize, root);
    define_builtin(ctx, "fade-out($color, $amount)", builtin_transparentize, root);
    // The false defaults stand for options not given, since Channel_Options accepts numbers alone.
    // A numeric default such as 0 would count as given and make every call mix RGB with HSL.
    define_builtin(ctx,
                   "adjust-color($color, $red: false, $green: false, $blue: false, $hue: false, "
                   "$saturation: false, $lightness: false, $alpha: false)",
                   builtin_adjust_color, root);
    define_builtin(ctx,
                   "scale-color($color, $red: false, $green: false, $blue: false, $hue: false, "
                   "$saturation: false, $lightness: false, $alpha: false)",
                   builtin_scale_color, root);
    define_builtin(ctx,
                   "change-color($color, $red: false, $green: false, $blue: false, $hue: false, "
                   "$saturation: false, $lightness: false, $alpha: false)",
                   builtin_change_color, root);
    define_builtin(ctx, "ie-hex-str($color)", builtin_ie_hex_str, root);
  }

}
