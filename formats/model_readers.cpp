/*
 * Sends a model file to the reader of its format and leaves the marked object in the output
 * volume. takesSampleGrid picks one of two routes: the samples go into a SampleGrid that
 * markObject turns into the object, or readVolumeFile has the volume filled more directly. The
 * format alone does not decide this: VTK also depends on its title line and NRRD on the object
 * rule.
 */
#include "formats/model_readers.h"
#include "formats/nrrd_geometry.h"

#include "formats/metaimage.h"
#include "formats/nifti.h"
#include "formats/nrrd_teem.h"
#include "formats/tiff_stack.h"
#include "formats/vtk_standard.h"

namespace fluxskel {
namespace {

/// The formats that go through a SampleGrid.
bool readSampleGrid(ModelFormat format, const char* path, int border, SampleGrid& grid, NrrdGeometry& geometry) {
    bool ok = false;
    switch (format) {
        case ModelFormat::VTKField: ok = readVTKStandard(path, border, grid); break;
        case ModelFormat::NRRD:
        // This reader is handed the geometry itself, so it returns past the conversion below,
        // which would overwrite it.
        case ModelFormat::DetachedNRRD: return readNRRDTeem(path, border, grid, geometry);
        case ModelFormat::NIfTI: ok = readNIfTI(path, border, grid); break;
        case ModelFormat::TIFFStack: ok = readTIFFStack(path, border, grid); break;
        case ModelFormat::MetaImage: ok = readMetaImage(path, border, grid); break;
        default: return false;
    }
    if (ok) geometry = nrrdGeometry(grid.geometry);
    return ok;
}

bool takesSampleGrid(ModelFormat format, const char* path, const ObjectRule& rule) {
    switch (format) {
        case ModelFormat::VTKField: return hasVTKTitleLine(path);
        // readNRRD keeps only zero or non-zero, so a level or label rule needs the route that
        // keeps sample values.
        case ModelFormat::NRRD: return !rule.isDefault();
        case ModelFormat::AVSField:
        case ModelFormat::BinaryField:
        case ModelFormat::Unknown: return false;
        // A format new to the enum lands here too, and readSampleGrid refuses it until it has a
        // case there.
        default: return true;
    }
}

/// AVS, '#'-titled VTK and binary field files: their members of Volume.
void readVolumeFile(ModelFormat format, int border, const ObjectRule& rule, LoadedModel& out) {
    if ((format == ModelFormat::AVSField || format == ModelFormat::VTKField) && !rule.isDefault()) {
        // The float instantiation keeps every byte value apart.
        Volume<float> values;
        if (format == ModelFormat::AVSField) values.readAVSField(out.path.c_str(), border);
        else values.readVTKField(out.path.c_str(), border);
        if (values.getDepth() > 0) markObject(values, rule, format == ModelFormat::VTKField, out.volume);
        return;
    }
    switch (format) {
        case ModelFormat::AVSField: out.volume.readAVSField(out.path.c_str(), border); break;
        case ModelFormat::VTKField: out.volume.readVTKField(out.path.c_str(), border); break;
        case ModelFormat::BinaryField: {
            int* pos = nullptr;
            float* vec = nullptr;
            out.volume.readBinaryField(out.path.c_str(), border, out.nseeds, pos, vec);
            out.seedpos.reset(pos);
            out.seedvec.reset(vec);
            if (!rule.isDefault()) markObject(out.volume, rule);
            break;
        }
        case ModelFormat::NRRD:
            if (readNRRD(out.path.c_str(), border, out.volume)) {  // a refusal leaves the volume empty
                NrrdHeader header;
                std::string error;
                // readNRRD returns voxels only, so the header is parsed again for its geometry,
                // and only after a successful read.
                if (readNRRDHeader(out.path.c_str(), header, error)) out.geometry = header.geometry;
            }
            break;
        default:
            break;
    }
}

}  // namespace

void readModelFile(ModelFormat format, int border, const LoadOptions& options, LoadedModel& out) {
    if (takesSampleGrid(format, out.path.c_str(), options.object)) {
        SampleGrid grid;
        if (readSampleGrid(format, out.path.c_str(), border, grid, out.geometry)) markObject(grid, options.object, border, out.volume);
    } else {
        readVolumeFile(format, border, options.object, out);
    }
    // Comes last so that it replaces the spacing the file gave.
    if (options.overrideSpacing && out.volume.getDepth() > 0) setNrrdSpacing(out.geometry, options.spacing);
}

}  // namespace fluxskel
