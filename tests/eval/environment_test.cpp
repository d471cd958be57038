/*
 * Checks how chained frames store, find and erase variables, using small chains built by hand.
 * Most tests build a Chain, act on its innermost frame and then ask individual frames what they
 * hold, which shows where an assignment landed as well as what can be seen from below. The later
 * tests turn to storage: slots that keep their address while a frame grows, keys told apart by
 * text when hashes collide, a frame cleared and filled again, and a chain that outlives its
 * creator's pointers.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ast/ast.hpp"
#include "eval/environment.hpp"

namespace Sass {
  namespace {

    // root <- global <- frames[0] <- frames[1] ..., each with the shadow flag
    // given; "$g" is held by the global frame, "rgba[f]" by the root.
    struct Chain {
      // Links the frames from the outside in. Shadows { true, false } make frames[0] a shadow
      // frame under the global one and frames[1] a plain frame under frames[0], which is then the
      // innermost.
      explicit Chain(const std::vector<bool>& shadows)
      {
        root = std::make_shared<Environment>();
        root->assign_local("rgba[f]", number(0));
        global = std::make_shared<Environment>(root.get());
        global->assign_local("$g", number(1));
        Environment* parent = global.get();
        for (bool shadow : shadows) {
          frames.push_back(std::make_shared<Environment>(parent, shadow));
          parent = frames.back().get();
        }
      }
      // Falls back to the global frame when no frames were asked for.
      Environment* innermost() { return frames.empty() ? global.get() : frames.back().get(); }
      static AST_Node_Obj number(double v) { return new Number(Source_Span(), v); }
      // The cast is unchecked, so the node must be a non-null Number.
      static double value_of(const AST_Node_Obj& node) { return static_cast<Number*>(node.ptr())->value(); }

      // Members are destroyed in reverse order, so the inner frames are released before the global
      // frame and the root they were built on.
      std::shared_ptr<Environment> root;
      std::shared_ptr<Environment> global;
      std::vector<std::shared_ptr<Environment>> frames;
    };

    TEST(Environment, PlainAssignmentReachesTheGlobalFrameOnlyThroughAShadowFrameBelowIt)
    {
      struct Row {
        const char* name;
        std::vector<bool> shadows;  // frames below the global frame, outermost first
        bool global_updated;
      };
      const Row rows[] = {
        { "top-level control directive", { true }, true },
        { "block nested in a top-level control directive", { true, false }, true },
        { "control directive in a style rule", { false, true }, false },
        { "style rule or mixin at the top level", { false }, false },
        { "nested control directives", { true, true }, true },
      };
      for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Chain chain(row.shadows);
        // For { true, false } the assignment passes the plain frame and the shadow frame and sets
        // the global `$g` to 2. For { false, true } the plain frame next to the global one ends
        // the search, so `$g` stays 1 there and a new local appears in the innermost frame.
        chain.innermost()->assign_lexical("$g", Chain::number(2));
        EXPECT_EQ(Chain::value_of(chain.global->lookup("$g")), row.global_updated ? 2 : 1);
        EXPECT_EQ(chain.innermost()->contains_local("$g"), !row.global_updated);
      }
    }

    TEST(Environment, PlainAssignmentUpdatesTheNearestLexicalHolder)
    {
      Chain chain({ false, true, false });
      chain.frames[0]->assign_local("$x", Chain::number(1));
      // The search starts in frames[2], passes the shadow frame frames[1] and finds `$x` in
      // frames[0], so the value 5 goes there and no copy is made below.
      chain.innermost()->assign_lexical("$x", Chain::number(5));
      EXPECT_EQ(Chain::value_of(chain.frames[0]->lookup("$x")), 5);
      EXPECT_FALSE(chain.innermost()->contains_local("$x"));

      // No frame holds this key, so the assignment creates it where it was made.
      chain.innermost()->assign_lexical("$fresh", Chain::number(7));
      EXPECT_TRUE(chain.innermost()->contains_local("$fresh"));
    }

    TEST(Environment, LexicalSearchStopsBelowTheGlobalFrame)
    {
      Chain chain({ false });
      // The key is present in the very frame asked, yet the answer is false: global and root
      // frames do not count as lexical.
      EXPECT_FALSE(chain.global->defined_in_lexical_frames("$g"));
      EXPECT_FALSE(chain.root->defined_in_lexical_frames("rgba[f]"));
      EXPECT_FALSE(chain.innermost()->defined_in_lexical_frames("$g"));
      chain.innermost()->assign_local("$l", Chain::number(1));
      EXPECT_TRUE(chain.innermost()->defined_in_lexical_frames("$l"));

      EXPECT_EQ(chain.innermost()->global_frame(), chain.global.get());
      EXPECT_EQ(chain.global->global_frame(), chain.global.get());
      // The root has no global frame above it and answers with itself.
      EXPECT_EQ(chain.root->global_frame(), chain.root.get());
      EXPECT_TRUE(chain.innermost()->contains("rgba[f]"));
    }

    TEST(Environment, LookupOfAMissingKeyLeavesAnEmptySlotInTheAskingFrame)
    {
      Chain chain({ false, false });
      // The reading calls come before lookup because lookup inserts the key; after it, the
      // innermost frame holds `$nope` with a null node.
      EXPECT_EQ(chain.innermost()->find("$nope"), nullptr);
      EXPECT_FALSE(chain.innermost()->contains("$nope"));
      EXPECT_TRUE(chain.innermost()->lookup("$nope").isNull());
      EXPECT_TRUE(chain.innermost()->contains_local("$nope"));
      EXPECT_FALSE(chain.frames[0]->contains("$nope"));
    }

    TEST(Environment, GlobalAssignmentAndEraseActOnTheGlobalFrame)
    {
      Chain chain({ true, false });
      // The value is a null node, so what contains_local reports is the presence of the key, not
      // of a value.
      chain.innermost()->assign_global("is_in_mixin", AST_Node_Obj());
      EXPECT_TRUE(chain.global->contains_local("is_in_mixin"));
      chain.frames[0]->erase_global("is_in_mixin");
      EXPECT_FALSE(chain.global->contains_local("is_in_mixin"));
      // Erasing a key that was never set must simply return.
      chain.innermost()->erase_global("absent");
    }

    // Walks keep a slot across evaluations that add keys to its frame, and an
    // erased key is assigned again on every top-level mixin call.
    TEST(Environment, SlotsStayPutAndErasedKeysComeBackAsTheFrameGrows)
    {
      for (size_t keys : { 3, 4, 5, 17, 300 }) {
        SCOPED_TRACE(keys);
        Chain chain({ false });
        Environment* frame = chain.innermost();
        frame->assign_local("$first", Chain::number(-1));
        // Keeps a raw pointer to the slot while more keys arrive. Storage that moved its slots on
        // growth would fail the address check below and leave such pointers dangling.
        AST_Node_Obj* first = frame->find_local("$first");
        for (size_t i = 0; i < keys; ++i) frame->assign_local("$k" + std::to_string(i), Chain::number(i));
        EXPECT_EQ(frame->find_local("$first"), first);
        EXPECT_EQ(Chain::value_of(*first), -1);
        for (size_t i = 0; i < keys; ++i) {
          // This overload takes the hash from the caller, which has to be the one the key was
          // stored under.
          AST_Node_Obj* slot = frame->find("$k" + std::to_string(i), Environment::hash_of("$k" + std::to_string(i)));
          ASSERT_NE(slot, nullptr);
          EXPECT_EQ(Chain::value_of(*slot), static_cast<double>(i));
        }
        // Adding a key the frame already holds is refused with false.
        EXPECT_FALSE(frame->add_local("$k0", Environment::hash_of("$k0"), Chain::number(9)));

        // The key goes in ahead of the others, so the erase removes an early entry with later ones
        // behind it.
        chain.global->assign_local("is_in_mixin", AST_Node_Obj());
        for (size_t i = 0; i < keys; ++i) chain.global->assign_local("$g" + std::to_string(i), Chain::number(i));
        frame->erase_global("is_in_mixin");
        EXPECT_FALSE(frame->contains("is_in_mixin"));
        EXPECT_EQ(frame->find("is_in_mixin"), nullptr);
        // True here means the erased key counts as absent and can be added anew; the child frame
        // then sees it again.
        EXPECT_TRUE(chain.global->add_local("is_in_mixin", Environment::hash_of("is_in_mixin"), AST_Node_Obj()));
        EXPECT_TRUE(frame->contains("is_in_mixin"));
      }
    }

    // Keys are compared in words: with one hash for all, a key is found only
    // by its own text, whatever its length and wherever another differs.
    TEST(Environment, KeysOfEveryLengthMatchOnlyTheirWholeText)
    {
      const uint32_t hash = 7;
      for (size_t length : { 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 40 }) {
        SCOPED_TRACE(length);
        std::string key(length, 'a');
        // Cycles through the alphabet, so length 40 ends in `n`. The text never contains `#`,
        // which makes each replacement below a real difference.
        for (size_t i = 0; i < length; ++i) key[i] = static_cast<char>('a' + i % 26);
        Environment frame;
        frame.assign_local(key, hash, Chain::number(1));
        ASSERT_NE(frame.find(key, hash), nullptr);
        EXPECT_EQ(frame.find(key + "x", hash), nullptr);
        // An empty key has no shorter form, and substr(1) on it would throw.
        if (length > 0) {
          EXPECT_EQ(frame.find(key.substr(1), hash), nullptr);
        }
        for (size_t i = 0; i < length; ++i) {
          std::string other = key;
          other[i] = '#';
          EXPECT_EQ(frame.find(other, hash), nullptr) << "differs at " << i;
        }
      }
    }

    // A frame used again takes keys longer and shorter than the ones it held.
    TEST(Environment, AReusedFrameHoldsEachNewKeyWhole)
    {
      Environment frame;
      // The first key of the last round is that of the first round less its final letter, so
      // leftover text from an earlier round would show as a wrong match.
      const std::vector<std::string> rounds[] = {
        { "$a-long-parameter-name-of-forty-letters", "$b" },
        { "$short", "$another-long-parameter-name" },
        { "$a-long-parameter-name-of-forty-letter", "$b-" },
      };
      for (const std::vector<std::string>& keys : rounds) {
        // Empties the frame and detaches it from any parent before the round's keys go in.
        frame.clear();
        frame.reparent(nullptr, false);
        for (const std::string& key : keys) {
          EXPECT_TRUE(frame.add_local(key, Environment::hash_of(key), Chain::number(1))) << key;
        }
        for (const std::string& key : keys) {
          EXPECT_NE(frame.find_local(key), nullptr) << key;
          EXPECT_EQ(frame.find_local(key + "-"), nullptr) << key;
        }
      }
    }

    TEST(Environment, AFrameKeptAliveKeepsItsWholeChain)
    {
      std::shared_ptr<Environment> kept;
      {
        // The chain's own pointers go at the end of this block. `$x` sits in the parent of the
        // kept frame and `rgba[f]` in the root, so finding both shows that the ancestors were kept
        // too.
        Chain chain({ false, false });
        chain.frames[0]->assign_local("$x", Chain::number(3));
        kept = chain.innermost()->keep_alive();
      }
      ASSERT_NE(kept->find("$x"), nullptr);
      EXPECT_EQ(Chain::value_of(*kept->find("$x")), 3);
      EXPECT_TRUE(kept->contains("rgba[f]"));
    }

  }
}
