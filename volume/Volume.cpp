// The one instantiation of Volume<T> for every element type in use.
#include "volume/Volume.h"

template class Volume<unsigned char>;
template class Volume<char>;
template class Volume<float>;
template class Volume<int>;
