// Included at the end of volume/Volume.h; not meant to be included alone.
#pragma once
