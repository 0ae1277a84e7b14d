#include "client/core/render.hpp"

#include <gtest/gtest.h>

#include "client/core/asset_set.hpp"

namespace qm {

TEST(Render, EveryEmbeddedTemplateParses) {
  const auto& templates = AssetSet::embedded().templates();
  ASSERT_TRUE(templates.contains("core/layout"));
  ASSERT_TRUE(templates.contains("core/pager"));
  auto r = Renderer::create(templates);
  EXPECT_TRUE(r.has_value()) << r.error();
}

TEST(Render, BrokenTemplateIsNamedInTheError) {
  auto r = Renderer::create({{"ok", "{{a}}"}, {"sales/broken", "{{#items}}<li>"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("sales/broken"), std::string::npos);
}

TEST(Render, EscapesValuesAndSharesPartials) {
  auto r = Renderer::create(
               {{"page", "<h1>{{title}}</h1>{{#rows}}{{> row}}{{/rows}}{{{raw}}}"}, {"row", "<li>{{name}} {{n}}</li>"}})
               .value();
  nlohmann::json model{{"title", "<script>alert('x')</script>"},
                       {"rows", {{{"name", "Café & Té"}, {"n", 2}}, {{"name", "Ñandú"}, {"n", nullptr}}}},
                       {"raw", "<b>ok</b>"}};
  auto html = r.render("page", model).value();
  EXPECT_EQ(
      html,
      "<h1>&lt;script&gt;alert(&apos;x&apos;)&lt;/script&gt;</h1><li>Café &amp; Té 2</li><li>Ñandú </li><b>ok</b>");
  EXPECT_FALSE(r.render("missing", model).has_value());
}

}  // namespace qm
