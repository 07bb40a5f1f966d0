// The program's own pictures, drawn through the image provider the way the
// screens ask for them: Qt's SVG renderer silently draws some constructs as
// nothing (a gradient given in percentages, for one), which no screen test
// would notice on a dark page.
#include "app/shell/kit/asset_image_provider.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QGuiApplication>
#include <QSvgRenderer>

#include <set>

#include "support/event_loop/run_until.h"

namespace qel {
namespace {

const QString kFolder = QStringLiteral(QEL_APP_SOURCES);

// The most opaque pixel of a picture.
int maxAlpha(const QImage& image) {
  int best = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) best = std::max(best, image.pixelColor(x, y).alpha());
  return best;
}

QStringList svgAssets() {
  QStringList found;
  QDirIterator files(kFolder + QStringLiteral("/assets"), {QStringLiteral("*.svg")}, QDir::Files,
                     QDirIterator::Subdirectories);
  while (files.hasNext()) found << QDir(kFolder).relativeFilePath(files.next());
  found.sort();
  return found;
}

class AssetPictures : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureApplication<QGuiApplication>(); }
  QImage draw(const QString& id, const QSize& size) {
    QSize drawn;
    return provider_.requestImage(id, &drawn, size);
  }

  AssetImageProvider provider_{kFolder, QString()};
};

TEST_F(AssetPictures, EveryPictureDrawsSomethingAtItsOwnAndTheKitsSizes) {
  const QStringList assets = svgAssets();
  ASSERT_GT(assets.size(), 40) << "the asset folder was not found at " << kFolder.toStdString();
  for (const QString& asset : assets) {
    SCOPED_TRACE(asset.toStdString());
    const QSize natural = QSvgRenderer(kFolder + QLatin1Char('/') + asset).defaultSize();
    for (const QSize& size : {natural, QSize(16, 16), QSize(24, 24), QSize(48, 48)}) {
      const QImage image = draw(asset, size);
      ASSERT_FALSE(image.isNull()) << size.width();
      EXPECT_GT(maxAlpha(image), 0) << "drawn fully transparent at " << size.width();
    }
  }
}

// The glow behind the welcome logo, the connecting pulse and the connected
// orb: blurred, at the sizes the pages give it (their largest and smallest).
TEST_F(AssetPictures, TheGlowShinesAtEverySizeThePagesAskFor) {
  struct Use {
    const char* where;
    int side;
    int blur;
  };
  const Use uses[] = {
      {"main screen, full orb", 400, 50},
      {"main screen, smallest orb", 160, 50},
      {"welcome, full logo", 375, 47},
      {"welcome, 640 px window", 283, 35},
  };
  for (const Use& use : uses) {
    SCOPED_TRACE(use.where);
    const QImage image = draw(QStringLiteral("assets/connected-bg.svg?blur=%1").arg(use.blur),
                              QSize(use.side, use.side));
    ASSERT_FALSE(image.isNull());
    const QPoint centre(image.width() / 2, image.height() / 2);
    EXPECT_GT(image.pixelColor(centre).alpha(), 120) << "no glow in the middle";
    const QColor colour = image.pixelColor(centre);
    EXPECT_GT(colour.green(), colour.red()) << "the glow is the accent's";
    // It fades out towards its rim instead of ending in an edge.
    const QColor halfway = image.pixelColor(centre.x() + use.side / 4, centre.y());
    EXPECT_GT(halfway.alpha(), 20);
    EXPECT_LT(halfway.alpha(), image.pixelColor(centre).alpha());
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  }
}

}  // namespace
}  // namespace qel
