#include "app/shell/kit/asset_image_provider.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <filesystem>

#include "support/event_loop/run_until.h"
#include "support/temp_dir/temp_dir.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A green 6 x 6 square in the middle of a 10 x 10 picture.
constexpr char kSquare[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)"
    R"(<rect x="2" y="2" width="6" height="6" fill="#00ff00"/></svg>)";
// White from edge to edge.
constexpr char kFull[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)"
    R"(<rect width="10" height="10" fill="#ffffff"/></svg>)";

void write(const fs::path& path, const QByteArray& bytes) {
  fs::create_directories(path.parent_path());
  QFile file(QString::fromStdString(path.string()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// data/vantle_assets with an assets folder, and a folder beside it that the
// provider must never reach.
class AssetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureApplication<QGuiApplication>();
    write(root() / "assets/square.svg", kSquare);
    write(root() / "assets/full.svg", kFull);
    write(root() / "assets/broken.svg", "<svg");
    write(dir_.path() / "outside/secret.svg", kSquare);
    fs::create_symlink(dir_.path() / "outside/secret.svg", root() / "assets/link-out.svg");
    fs::create_symlink(dir_.path() / "outside", root() / "assets/folder-out");
    fs::create_symlink(root() / "assets/square.svg", root() / "assets/link-in.svg");
  }
  fs::path root() const { return dir_.path() / "vantle_assets"; }
  QString rootText() const { return QString::fromStdString(root().string()); }

  testing::TempDir dir_;
};

TEST_F(AssetFiles, OnlyFilesInsideTheFolderResolve) {
  const AssetFolder folder(rootText());
  const QString secret = QString::fromStdString((dir_.path() / "outside/secret.svg").string());
  struct Case {
    QString relative;
    bool served;
  };
  const Case cases[] = {
      {"assets/square.svg", true},
      {"assets/link-in.svg", true},  // a link that stays inside
      {"assets/./square.svg", true},
      {"assets/../assets/square.svg", false},
      {"../outside/secret.svg", false},
      {"assets/../../outside/secret.svg", false},
      {"..", false},
      {secret, false},  // absolute
      {rootText() + "/assets/square.svg", false},
      {"assets/link-out.svg", false},
      {"assets/folder-out/secret.svg", false},
      {"assets\\square.svg", false},
      {"assets/square.svg" + QString(QChar(0)), false},
      {"assets", false},  // a folder
      {"assets/missing.svg", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(folder.resolve(c.relative).has_value(), c.served) << c.relative.toStdString();
  // A folder that does not exist serves nothing.
  EXPECT_FALSE(AssetFolder(rootText() + "/none").resolve("assets/square.svg"));
}

TEST_F(AssetFiles, ProviderDrawsAtTheRequestedSizeAndTints) {
  AssetImageProvider provider(rootText(), QString());
  QSize size;
  const QImage natural = provider.requestImage("assets/square.svg", &size, QSize());
  EXPECT_EQ(natural.size(), QSize(10, 10));
  EXPECT_EQ(size, QSize(10, 10));

  const QImage plain = provider.requestImage("assets/square.svg", &size, QSize(20, 20));
  ASSERT_EQ(plain.size(), QSize(20, 20));
  EXPECT_EQ(QColor(plain.pixel(10, 10)), QColor(0, 255, 0));

  const QImage tinted = provider.requestImage("assets/square.svg?tint=ffee3131", &size, QSize(20, 0));
  ASSERT_EQ(tinted.size(), QSize(20, 20));
  EXPECT_EQ(tinted.pixelColor(10, 10), QColor(0xEE, 0x31, 0x31));
  EXPECT_EQ(tinted.pixelColor(1, 1).alpha(), 0);  // outside the shape stays clear

  // A translucent tint keeps its alpha inside the shape.
  const QImage veiled = provider.requestImage("assets/square.svg?tint=80ffffff", &size, QSize(20, 20));
  EXPECT_NEAR(veiled.pixelColor(10, 10).alpha(), 0x80, 1);
}

TEST_F(AssetFiles, ATiledPictureRepeatsAcrossTheWidthInsideRoundCorners) {
  AssetImageProvider provider(rootText(), QString());
  QSize size;
  // The square drawn 60 high repeats every 60 pixels; its green runs from 12
  // to 48 in each tile.
  const QImage row = provider.requestImage("assets/square.svg?tile=1", &size, QSize(150, 60));
  ASSERT_EQ(row.size(), QSize(150, 60));
  EXPECT_EQ(size, row.size());
  for (int x : {30, 90, 140}) EXPECT_EQ(row.pixelColor(x, 30), QColor(0, 255, 0)) << x;
  for (int x : {5, 65, 125}) EXPECT_EQ(row.pixelColor(x, 30).alpha(), 0) << x;

  // A filled row, its corners cut round at 0.3 of its height (18 pixels).
  const QImage filled = provider.requestImage("assets/full.svg?tile=1&corner=0.3", &size, QSize(200, 60));
  ASSERT_EQ(filled.size(), QSize(200, 60));
  struct Case {
    QPoint at;
    bool kept;
  };
  const Case cases[] = {
      {{0, 0}, false}, {{2, 2}, false}, {{199, 0}, false}, {{0, 59}, false}, {{197, 57}, false},
      {{30, 30}, true}, {{18, 1}, true}, {{1, 30}, true},   {{100, 59}, true}, {{198, 30}, true},
  };
  for (const Case& c : cases) {
    const int alpha = filled.pixelColor(c.at).alpha();
    if (c.kept)
      EXPECT_GT(alpha, 200) << c.at.x() << "," << c.at.y();
    else
      EXPECT_EQ(alpha, 0) << c.at.x() << "," << c.at.y();
  }
}

TEST_F(AssetFiles, BlurSpreadsBeyondTheShapeOnALargerImage) {
  AssetImageProvider provider(rootText(), QString());
  QSize size;
  const QImage blurred =
      provider.requestImage("assets/square.svg?tint=ff00f8d3&blur=6", &size, QSize(20, 20));
  const int spread = blurSpread(6);
  ASSERT_GE(spread, 6);
  ASSERT_EQ(blurred.size(), QSize(20 + 2 * spread, 20 + 2 * spread));
  EXPECT_EQ(size, blurred.size());
  const QPoint centre(blurred.width() / 2, blurred.height() / 2);
  EXPECT_GT(blurred.pixelColor(centre).alpha(), 200);
  // Just outside the square (at 4..16 plus the spread) there is a glow...
  EXPECT_GT(blurred.pixelColor(spread + 2, centre.y()).alpha(), 0);
  EXPECT_LT(blurred.pixelColor(spread + 2, centre.y()).alpha(), 200);
  // ...and the border of the larger image stays clear.
  EXPECT_EQ(blurred.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(blurred.pixelColor(0, centre.y()).alpha(), 0);

  // The blur is bounded, whatever is asked.
  const QImage huge = provider.requestImage("assets/square.svg?blur=100000", &size, QSize(10, 10));
  EXPECT_EQ(huge.width(), 10 + 2 * blurSpread(AssetImageProvider::kMaxBlur));
}

TEST_F(AssetFiles, ProviderRefusesWhatDoesNotResolveOrDraw) {
  AssetImageProvider provider(rootText(), QString());
  QSize size(-1, -1);
  for (const char* id : {"assets/link-out.svg", "../outside/secret.svg", "assets/folder-out/secret.svg",
                         "assets/../../outside/secret.svg?tint=ffffffff", "assets/broken.svg",
                         "assets/missing.svg"})
    EXPECT_TRUE(provider.requestImage(id, &size, QSize(20, 20)).isNull()) << id;
  EXPECT_EQ(size, QSize(-1, -1));
}

// A blurred picture is made once and read back after; a changed asset or
// request makes it anew, a damaged entry is no picture, and the folder
// keeps a bounded number of entries.
TEST_F(AssetFiles, BlurredPicturesAreKeptAndReadBackUntilTheirAssetChanges) {
  const QString kept = QString::fromStdString((dir_.path() / "blur").string());
  const QString glow = QStringLiteral("assets/square.svg?tint=ff00f8d3&blur=6");
  QSize size;
  const QImage first = AssetImageProvider(rootText(), kept).requestImage(glow, &size, QSize(20, 20));
  const QStringList entries = QDir(kept).entryList(QDir::Files);
  ASSERT_EQ(entries.size(), 1);
  EXPECT_EQ(AssetImageProvider(rootText(), kept).requestImage(glow, &size, QSize(20, 20)), first);
  EXPECT_EQ(size, first.size());

  // What the entry holds is what a later start shows: a planted picture
  // proves the blur is not made again.
  const BlurCache cache(kept);
  const QByteArray key = cache.keyOf(kSquare, QSize(20, 20), QStringLiteral("tint=ff00f8d3&blur=6"), 6);
  EXPECT_EQ(cache.find(key), first);
  QImage planted(first.size(), QImage::Format_ARGB32_Premultiplied);
  planted.fill(Qt::red);
  cache.keep(key, planted);
  EXPECT_EQ(AssetImageProvider(rootText(), kept).requestImage(glow, &size, QSize(20, 20)), planted);

  // Another size, tint or blur is another entry.
  for (const auto& [id, requested] : {std::pair{glow, QSize(24, 24)},
                                      std::pair{QStringLiteral("assets/square.svg?tint=ffee3131&blur=6"), QSize(20, 20)},
                                      std::pair{QStringLiteral("assets/square.svg?tint=ff00f8d3&blur=5"), QSize(20, 20)}})
    EXPECT_NE(AssetImageProvider(rootText(), kept).requestImage(id, &size, requested), planted) << id.toStdString();

  // A changed asset meets no old picture.
  write(root() / "assets/square.svg", QByteArray(kSquare).replace("#00ff00", "#0000ff"));
  EXPECT_NE(AssetImageProvider(rootText(), kept).requestImage(glow, &size, QSize(20, 20)), planted);

  // A cut entry is no picture.
  QFile entry(kept + "/" + QString::fromLatin1(key) + ".pixels");
  ASSERT_TRUE(entry.open(QIODevice::ReadWrite));
  ASSERT_TRUE(entry.resize(entry.size() - 1));
  entry.close();
  EXPECT_FALSE(cache.find(key));

  for (int blur = 1; blur <= BlurCache::kEntries + 4; ++blur)
    AssetImageProvider(rootText(), kept)
        .requestImage(QStringLiteral("assets/square.svg?blur=%1").arg(blur), &size, QSize(10, 10));
  EXPECT_EQ(QDir(kept).entryList(QDir::Files).size(), BlurCache::kEntries);
}

}  // namespace
}  // namespace qel
