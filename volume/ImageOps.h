// Statistics, comparison, element-wise arithmetic and geometry of Image<T>.
// Included at the end of volume/Image.h; not meant to be included alone.
#pragma once
