// The volumes of a small scene for the tests of the views and the legend.
#pragma once

#include "viewer/scene.h"

// A 7^3 set of volumes, all zero.
struct Fixture {
    Volume<unsigned char> thin{7, 7, 7};
    Volume<float> imp{7, 7, 7}, dens0{7, 7, 7}, dens1{7, 7, 7};
    Volume<float> vx{7, 7, 7}, vy{7, 7, 7}, vz{7, 7, 7}, dist{7, 7, 7};

    SceneVolumes vols() const {
        SceneVolumes v;
        v.thin_img = &thin;
        v.imp = &imp;
        v.dens0 = &dens0;
        v.dens1 = &dens1;
        v.vx = &vx;
        v.vy = &vy;
        v.vz = &vz;
        v.dist = &dist;
        return v;
    }
};
