// The one instantiation of Image<T> for every element type in use.
#include "volume/Image.h"

template class Image<char>;
template class Image<unsigned char>;
template class Image<short>;
template class Image<int>;
template class Image<float>;
template class Image<double>;
