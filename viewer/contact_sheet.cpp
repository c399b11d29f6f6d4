// Grid layout and captions of the contact sheet.
#include "viewer/contact_sheet.h"

#include <cmath>
#include <cstring>

#include "viewer/font.h"

namespace fluxskel {

namespace {
const unsigned char kInk[3] = {38, 38, 38};
constexpr unsigned char kGapGrey = 200;
}  // namespace

Sheet composeSheet(const std::vector<SheetTile>& tiles, int tile_w, int tile_h,
                   const std::vector<std::string>& caption) {
    const int n = static_cast<int>(tiles.size());
    // The grid is as near square as it gets: 5 tiles give ceil(2.24) = 3 columns and (5 + 2) / 3 =
    // 2 rows. Without tiles one column remains, so the sheet is a caption band of one tile's
    // width.
    const int cols = n > 0 ? static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))) : 1;
    const int rows = n > 0 ? (n + cols - 1) / cols : 0;
    const int band = static_cast<int>(caption.size()) * fontLineHeight() + 2 * kSheetMargin;
    Sheet s;
    s.width = cols * tile_w + (cols - 1) * kSheetGap;
    s.height = band + rows * tile_h + (rows > 0 ? (rows - 1) * kSheetGap : 0);
    // Grey goes everywhere first: later steps overwrite only the band and the tiles, so the gaps
    // and the unfilled cells of the last row keep it.
    s.rgb.assign(3 * static_cast<std::size_t>(s.width) * s.height, kGapGrey);
    std::memset(s.rgb.data(), 255, 3 * static_cast<std::size_t>(s.width) * band);
    for (std::size_t i = 0; i < caption.size(); ++i)
        drawText(s.rgb, s.width, s.height, kSheetMargin, kSheetMargin + static_cast<int>(i) * fontLineHeight(),
                 caption[i], kInk);
    for (int t = 0; t < n; ++t) {
        const int x0 = (t % cols) * (tile_w + kSheetGap), y0 = band + (t / cols) * (tile_h + kSheetGap);
        // The label in the tile's own coordinates, clipped to the tile.
        std::vector<unsigned char> tile(tiles[t].rgb);
        // Drawing into a copy leaves the caller's tile unchanged and stops a long label from
        // running into the next tile. Each tile must hold 3 * tile_w * tile_h bytes, which the row
        // copies below rely on.
        drawText(tile, tile_w, tile_h, kSheetMargin, kSheetMargin / 2, tiles[t].label, kInk);
        for (int y = 0; y < tile_h; ++y)
            std::memcpy(&s.rgb[3 * (static_cast<std::size_t>(y0 + y) * s.width + x0)],
                        &tile[3 * static_cast<std::size_t>(y) * tile_w], 3 * static_cast<std::size_t>(tile_w));
    }
    return s;
}

}  // namespace fluxskel
