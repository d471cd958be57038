// Binding works on its own copies: values and lists the caller or a variable
// still holds come out of a call unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "eval/bind.hpp"
#include "expand_fixture.hpp"

namespace Sass {
  namespace {

    class Binding : public Expand_Fixture {
    protected:
      // Builds a parameter list from bare names, with no default values. The names carry their
      // `$`, since bound_text later looks them up under the same text.
      static Parameters_Obj parameters(const std::vector<std::string>& names)
      {
        Parameters_Obj list = new Parameters(Source_Span());
        for (const std::string& name : names) list->append(new Parameter(Source_Span(), name));
        return list;
      }

      // Asks this frame alone, so a binding that landed in a parent frame shows as unbound. A
      // missing slot and a slot holding a null node give the same text.
      static std::string bound_text(Environment* frame, const std::string& name)
      {
        AST_Node_Obj* slot = frame->find_local(name);
        return slot && *slot ? (*slot)->to_string(Print_Options()) : "<unbound>";
      }
    };

    TEST_F(Binding, CallerValuesSurviveTheCall)
    {
      // The node's own mark is a single quote while the text expected in `$a` has double quotes,
      // so a binding that altered the caller's node instead of a copy would show in the mark.
      String_Quoted_Obj quoted = new String_Quoted(Source_Span(), "'x'");
      ASSERT_EQ(quoted->quote_mark(), '\'');
      List_Obj spread = new List(Source_Span(), 3, List_Separator::SPACE);
      spread->append(new Number(Source_Span(), 1));
      spread->append(new Number(Source_Span(), 2));
      spread->append(new Number(Source_Span(), 3));

      struct Row {
        const char* name;
        std::function<void(Arguments&)> fill;
        const char* a;  // the texts bound to $a and $b
        const char* b;
      };
      // Spreading 1 2 3 over two parameters gives `$a` 1 and `$b` 2, with 3 left over. After a
      // positional argument the spread starts at `$b`, which gets 1, leaving 2 and 3 over.
      const Row rows[] = {
        { "a quoted string keeps its quote mark",
          [&](Arguments& args) {
            args.append(new Argument(Source_Span(), quoted));
            args.append(new Argument(Source_Span(), new Number(Source_Span(), 2)));
          },
          "\"x\"", "2" },
        { "a spread list keeps its items",
          [&](Arguments& args) { args.append(new Argument(Source_Span(), spread, "", true)); }, "1", "2" },
        { "a spread list after a positional argument keeps its items",
          [&](Arguments& args) {
            args.append(new Argument(Source_Span(), quoted));
            args.append(new Argument(Source_Span(), spread, "", true));
          },
          "\"x\"", "1" },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new frame per row keeps one row's bindings out of the next, while `quoted` and
        // `spread` are shared by the rows.
        Frame_Scope frame(expand, root.get(), false);
        Arguments_Obj args = new Arguments(Source_Span());
        row.fill(*args);
        // Swallows what binding prints to stderr; the captured text is dropped, as the test is
        // about values.
        testing::internal::CaptureStderr();
        bind_arguments(frame.frame(), "Function", "f", parameters({ "$a", "$b" }), args, expand.eval);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(bound_text(frame.frame(), "$a"), row.a);
        EXPECT_EQ(bound_text(frame.frame(), "$b"), row.b);
        EXPECT_EQ(quoted->quote_mark(), '\'');
        EXPECT_EQ(spread->length(), 3u);
      }
    }

  }
}
