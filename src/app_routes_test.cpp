// Every screen of the program behind its guard: however an address is written, a user the guard
// refuses is sent to "/" and never gets the screen.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "client/core/router.hpp"
#include "client/core/screen_test.hpp"
#include "client/core/session/session.hpp"
#include "client/core/shell/access.hpp"
#include "src/app_routes.hpp"

namespace qm {

namespace {

using testing::From;

struct AppScreens : testing::ScreenTest {
  void registerScreens(Engine& e) override { qm::registerScreens(e); }
  session::SessionContext sessionOf(const From& from) {
    return session::readSession(Settings(*store, from.profile), false, true);
  }
};

// An address of the pattern, its parameters filled in.
std::string addressOf(const std::string& pattern) {
  std::string out;
  for (const auto& part : splitPath(pattern)) out += "/" + (part.starts_with(':') ? std::string("1") : part);
  return out.empty() ? "/" : out;
}

// The ways a browser or a hand may write the address: a trailing slash, doubled slashes, a query,
// capitals (which no route answers: those go to "/" as an unknown address).
std::vector<std::string> spellings(const std::string& address) {
  std::string doubled, upper;
  for (char c : address) {
    doubled += c == '/' ? "//" : std::string(1, c);
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return {address,          address + "/",     "/" + address,          doubled, doubled + "/",
          address + "?x=1", address + "/?x=1", "/" + address + "?x=1", upper,   upper + "/"};
}

}  // namespace

TEST_F(AppScreens, EverySpellingOfAGuardedScreenSendsARefusedUserAway) {
  // The cashier as the demo company has it (sales and cash only), and the same cashier once its
  // role has lost every permission (refused the sale and cash screens too).
  const From cashier = browser("cajero");
  signIn("cajero", "1", cashier);
  sandboxDb().exec("DELETE FROM role_permissions WHERE idempresa = 1 AND roleid = 3");
  const From bare = browser("cajero-sin-permisos");
  signIn("cajero", "1", bare);

  std::size_t walked = 0;
  for (const auto& route : shell::routes()) {
    if (route.module == 0 && route.minRole == 0) continue;  // every signed-in user may open it
    const From* refused = nullptr;
    for (const From* who : {&cashier, &bare})
      if (!refused && shell::guard(sessionOf(*who), route) == shell::Guard::ToStart) refused = who;
    ASSERT_NE(refused, nullptr) << route.pattern;
    ++walked;
    for (const auto& address : spellings(addressOf(route.pattern))) {
      auto page = get(address, false, *refused);
      EXPECT_EQ(page.header("Location").value_or(""), "/") << refused->profile << " " << address << " " << page.status;
      auto swap = get(address, true, *refused);
      EXPECT_EQ(swap.header("HX-Redirect").value_or(""), "/") << refused->profile << " " << address << " (htmx)";
    }
  }
  EXPECT_GT(walked, 50u);  // the table's guarded screens, not a handful
}

}  // namespace qm
