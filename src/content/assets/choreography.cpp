/*
 * Turns six dances into animation clips for dancers, cameras and cue texts. A dancer clip walks
 * its dance's routine; phrase() builds postures as P values for eight beats at a time, and a Keyer
 * mirrors them if asked and writes them through toPose() into a ClipBuilder. Cameras follow a
 * table of shots, either around a fixed group frame or fitted to the dancers' measured reach.
 * Routines, camera paths, close-ups and cues share one beat grid, so moving a phrase means moving
 * its close-up too. Functions that take a dance number pass it through checked() before a table is
 * indexed with dance - 1. Clips are cached in engine state, except the camera fitted to a reach.
 */
#include "content/assets/choreography.h"

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "content/assets/bodies.h"
#include "content/assets/dance_songs.h"
#include "platform/anim/clip_builder.h"
#include "platform/core/engine.h"

namespace bailo::content::dance {

namespace {

// ---- the looks ----

constexpr Color rgb(int r, int g, int b) { return Color::rgb(r, g, b); }

// Entry n - 1 belongs to dance n, the same order as kRoutines, kPaths and kCloseUps, so reordering
// one table means reordering all four. The values are filled in by position and must follow the
// field order of DanceLook.
const std::array<DanceLook, kDances> kLooks{{
    {"FIESTA", "PARTY", rgb(255, 58, 140), rgb(255, 176, 64), rgb(74, 30, 96), rgb(255, 214, 64),
     rgb(255, 230, 80), rgb(60, 230, 255), rgb(255, 120, 200), rgb(255, 240, 225), rgb(110, 70, 110),
     rgb(255, 236, 90), 8.0f, 7.7f},
    {"ROBOT", "ROBOT", rgb(8, 18, 60), rgb(0, 128, 170), rgb(28, 32, 50), rgb(0, 240, 255), rgb(0, 255, 200),
     rgb(170, 255, 60), rgb(80, 220, 255), rgb(200, 230, 255), rgb(60, 80, 120), rgb(120, 255, 240), 9.0f,
     8.9f},
    {"CUMBIA", "CUMBIA", rgb(80, 196, 255), rgb(255, 214, 120), rgb(150, 92, 48), rgb(255, 200, 80),
     rgb(255, 80, 80), rgb(60, 200, 90), rgb(255, 230, 150), rgb(255, 245, 220), rgb(120, 100, 80),
     rgb(255, 255, 255), 5.0f, 10.0f},
    {"DISCO", "DISCO", rgb(44, 0, 70), rgb(130, 0, 130), rgb(30, 20, 40), rgb(255, 60, 200),
     rgb(255, 220, 60), rgb(90, 140, 255), rgb(255, 150, 255), rgb(255, 225, 255), rgb(90, 50, 110),
     rgb(255, 215, 80), 8.1f, 8.1f},
    {"REGUETÓN", "REGGAETON", rgb(18, 8, 32), rgb(88, 20, 66), rgb(40, 40, 46), rgb(180, 255, 40),
     rgb(255, 40, 160), rgb(140, 255, 60), rgb(255, 60, 200), rgb(230, 210, 255), rgb(80, 60, 90),
     rgb(190, 255, 70), 5.2f, 10.4f},
    {"TWIST", "TWIST", rgb(210, 30, 54), rgb(255, 236, 200), rgb(245, 245, 245), rgb(20, 20, 24),
     rgb(40, 210, 200), rgb(255, 255, 255), rgb(255, 240, 200), rgb(255, 248, 235), rgb(110, 90, 90),
     rgb(40, 220, 210), 3.2f, 9.5f},
}};

// ---- postures ----

// One whole posture: every bone, so that each key stands on its own.
struct P {
    // Angles are euler degrees relative to the parent bone, so a turn of the hips also carries the
    // spine, chest, arms and legs.
    Vec3 hips{}, spine{}, chest{}, neck{}, head{};
    // The resting arms hang 8 degrees away from the body with a slight bend at the elbow. The two
    // sides have opposite z, so mirrored() maps this default onto itself.
    Vec3 uaL{0, 0, 8}, laL{-10, 0, 0}, hL{};
    Vec3 uaR{0, 0, -8}, laR{-10, 0, 0}, hR{};
    Vec3 ulL{}, llL{}, fL{}, ulR{}, llR{}, fR{};
    // An offset of the whole body, while yaw turns it about the vertical axis. Both go on the root
    // object and not on the hips, which leaves the hip angles free for the dance.
    Vec3 root{};
    float yaw = 0;
};

// The same posture seen in a mirror: left and right swap, turns about y and z reverse.
P mirrored(const P& p) {
    // Reflecting left to right keeps a pitch about x and reverses turns about y and z. A left
    // upper arm at z 150 thus becomes a right upper arm at z -150, raised just as high on the
    // other side.
    auto m = [](Vec3 v) { return Vec3{v.x, -v.y, -v.z}; };
    P q;
    q.hips = m(p.hips), q.spine = m(p.spine), q.chest = m(p.chest), q.neck = m(p.neck), q.head = m(p.head);
    // Each side reads from the opposite side of p, which is why the result goes into a separate q:
    // writing in place would overwrite values still to be read.
    q.uaL = m(p.uaR), q.laL = m(p.laR), q.hL = m(p.hR), q.uaR = m(p.uaL), q.laR = m(p.laL), q.hR = m(p.hL);
    q.ulL = m(p.ulR), q.llL = m(p.llR), q.fL = m(p.fR), q.ulR = m(p.ulL), q.llR = m(p.llL), q.fR = m(p.fL);
    q.root = {-p.root.x, p.root.y, p.root.z};
    q.yaw = -p.yaw;
    return q;
}

// Keys all 17 bones and the root, even those at rest. If a bone were left out, its curve would run
// on between its neighbouring keys and a limb from an earlier posture would leak into this one.
SkeletonPose toPose(const P& p) {
    SkeletonPose s;
    s.bone(bones::kHips, p.hips)
        .bone(bones::kSpine, p.spine)
        .bone(bones::kChest, p.chest)
        .bone(bones::kNeck, p.neck);
    s.bone(bones::kHead, p.head);
    s.bone(bones::kUpperArmL, p.uaL).bone(bones::kLowerArmL, p.laL).bone(bones::kHandL, p.hL);
    s.bone(bones::kUpperArmR, p.uaR).bone(bones::kLowerArmR, p.laR).bone(bones::kHandR, p.hR);
    s.bone(bones::kUpperLegL, p.ulL).bone(bones::kLowerLegL, p.llL).bone(bones::kFootL, p.fL);
    s.bone(bones::kUpperLegR, p.ulR).bone(bones::kLowerLegR, p.llR).bone(bones::kFootR, p.fR);
    // The empty path is the animated object itself, so yaw spins the dancer without touching any
    // bone.
    s.bone("", {0, p.yaw, 0});
    s.root(p.root);
    return s;
}

// Building blocks, each changing only the parts it names.
P& armsUp(P& p) {
    // Arms hang at roll 0, so 150 stops 30 degrees short of straight up. The forearm adds its 15
    // to that and points at 165.
    p.uaL = {0, 0, 150}, p.laL = {0, 0, 15}, p.uaR = {0, 0, -150}, p.laR = {0, 0, -15};
    return p;
}
P& armsOut(P& p) {
    p.uaL = {0, 0, 85}, p.laL = {0, 0, 5}, p.uaR = {0, 0, -85}, p.laR = {0, 0, -5};
    return p;
}
P& clapFront(P& p) {
    p.uaL = {-70, 0, -18}, p.laL = {-35, 0, 0}, p.uaR = {-70, 0, 18}, p.laR = {-35, 0, 0};
    return p;
}
P& clapHigh(P& p) {
    p.uaL = {-20, 0, 165}, p.laL = {0, 0, 10}, p.uaR = {-20, 0, -165}, p.laR = {0, 0, -10};
    return p;
}
// The three leg angles cancel, so the soles stay level: for a bend of 30 they are -30, +54 and
// -24, which sum to 0. The angles replace whatever the legs had.
P& knees(P& p, float bend) {
    p.ulL = {-bend, 0, 0}, p.llL = {bend * 1.8f, 0, 0}, p.fL = {-bend * 0.8f, 0, 0};
    p.ulR = {-bend, 0, 0}, p.llR = {bend * 1.8f, 0, 0}, p.fR = {-bend * 0.8f, 0, 0};
    // Bent legs are shorter, so the body sinks to keep the feet near the floor: a bend of 30
    // lowers it by 0.084. The drop adds to the height already in p, so calling this twice sinks
    // the body twice, and a root.y assigned afterwards discards it.
    p.root.y -= bend * 0.0028f;
    return p;
}
P& robotArms(P& p) {
    p.uaL = {0, 0, 22}, p.laL = {-90, 0, 0}, p.uaR = {0, 0, -22}, p.laR = {-90, 0, 0};
    return p;
}
P& muscle(P& p) {
    // The forearm's roll adds to the upper arm's: 88 + 95 = 183 degrees from hanging, so the upper
    // arms lie level and the forearms point up.
    p.uaL = {0, 0, 88}, p.laL = {0, 0, 95}, p.uaR = {0, 0, -88}, p.laR = {0, 0, -95};
    return p;
}
P& handsOnHips(P& p) {
    // The forearm folds back towards the body: 42 - 100 = -58 degrees, which brings the hand in to
    // the waist while the elbow stays out. Both arms are replaced, so a phrase that wants one arm
    // elsewhere must set it after this call.
    p.uaL = {10, 0, 42}, p.laL = {0, 0, -100}, p.uaR = {10, 0, -42}, p.laR = {0, 0, 100};
    return p;
}
P& kickL(P& p, float high) {
    // Replaces the whole spine angle as well as the left leg, so a lean has to be applied
    // afterwards. For a right kick the callers mirror the finished posture.
    p.ulL = {-high, 0, 0}, p.llL = {10, 0, 0}, p.fL = {20, 0, 0}, p.spine = {6, 0, 0};
    return p;
}
P& kneeUpL(P& p) {
    // -75 + 85 - 10 = 0, so the sole of the lifted foot stays level. The right leg is untouched
    // and carries the body, hence no drop of the root.
    p.ulL = {-75, 0, 0}, p.llL = {85, 0, 0}, p.fL = {-10, 0, 0};
    return p;
}
P& lean(P& p, float deg) {
    // The hips tilt the other way by 0.6 of the lean. With deg = 12 the hips take -7.2 and the
    // spine, their child, ends up at 4.8 overall, a curve through the waist and not a stiff tilt.
    // Pitch and yaw already in p survive, but any roll is replaced.
    p.spine = {p.spine.x, p.spine.y, deg}, p.hips = {p.hips.x, p.hips.y, -deg * 0.6f};
    return p;
}

P pose() { return P{}; }

// ---- phrases: eight beats from `b`; `m` mirrors every posture ----

enum Phrase {
    Wave,
    Clap,
    Hop,
    Turn,
    Robot,
    March,
    Cumbia,
    Point,
    HipBump,
    Roll,
    Bounce,
    Low,
    Twist,
    Jazz,
    Intro,
    Finale
};

// Writes postures to the clip for one dancer. Mirroring happens here, at the last step, so phrases
// are written once for the lead. It keeps a reference to the builder, which must outlive it.
struct Keyer {
    ClipBuilder& cb;
    bool m;
    void operator()(double beat, const P& p, Interpolation e = Interpolation::Smooth) const {
        // The ease is set again for each key, so a Step or Linear from one phrase cannot carry
        // over into the next. An already mirrored posture is mirrored back when m is set, so the
        // partner kicks with the opposite leg to the lead.
        cb.ease(e).at(beat).pose(toPose(m ? mirrored(p) : p));
    }
};

// Adds the keys of one phrase from beat b on. Keys stay below b + 8, because that beat belongs to
// the next phrase's first key, and the last beat is the passage from one phrase to the other.
void phrase(const Keyer& k, Phrase ph, double b) {
    switch (ph) {
    case Wave:
        for (int i = 0; i < 8; ++i) {
            P p = pose();
            armsUp(p);
            lean(p, i % 2 ? -12.f : 12.f);
            // Both arms get the same offset, so they sway together: on even beats the left stands
            // at 140 and the right at -160, on odd beats at 160 and -140. Opposite signs would
            // open and close them instead.
            p.uaL.z += i % 2 ? 10.f : -10.f, p.uaR.z += i % 2 ? 10.f : -10.f;
            p.head = {0, 0, i % 2 ? -8.f : 8.f};
            p.root.x = i % 2 ? 0.05f : -0.05f;
            k(b + i, p);
        }
        break;
    case Clap: {
        P out = pose();
        armsOut(out);
        out.root.x = -0.1f;
        out.ulL = {0, 0, 12};
        P c = pose();
        clapFront(c);
        knees(c, 12);
        P out2 = pose();
        armsOut(out2);
        out2.root.x = 0.1f;
        out2.ulR = {0, 0, -12};
        P hi = pose();
        clapHigh(hi);
        hi.head = {-12, 0, 0};
        k(b, out), k(b + 1, c), k(b + 2, out2), k(b + 3, c), k(b + 4, hi);
        P hi2 = hi;
        hi2.root.y = 0.05f;
        k(b + 5, hi2);
        P low = pose();
        clapFront(low);
        knees(low, 30);
        low.spine = {18, 0, 0};
        k(b + 6, low);
        k(b + 7, c);
        break;
    }
    case Hop: {
        P bent = pose();
        knees(bent, 22);
        bent.uaL = {-30, 0, 30}, bent.uaR = {-30, 0, -30};
        P up = pose();
        armsUp(up);
        // The crouch before it sits at about -0.062 (22 times 0.0028), so the root climbs about
        // 0.28 within one beat. The tucked legs below add to the look of a jump.
        up.root.y = 0.22f;
        up.ulL = {-30, 0, 0}, up.llL = {50, 0, 0}, up.ulR = {-30, 0, 0}, up.llR = {50, 0, 0};
        P kick = pose();
        armsOut(kick);
        kickL(kick, 80);
        k(b, bent), k(b + 1, up), k(b + 2, bent), k(b + 3, kick), k(b + 4, pose());
        k(b + 5, mirrored(kick)), k(b + 6, bent), k(b + 7, up);
        break;
    }
    case Turn: {
        P a = pose();
        armsOut(a);
        a.root.y = 0.04f;
        P a2 = a;
        a2.yaw = 180;
        P a3 = a;
        a3.yaw = 360;
        // Two linear half turns, from 0 to 180 to 360, keep the spin at one speed; a smooth ease
        // would make the dancer slow down while facing away.
        k(b, a, Interpolation::Linear), k(b + 1, a2, Interpolation::Linear),
            k(b + 2, a3, Interpolation::Step);
        P pt = pose();
        pt.uaR = {0, 0, -150}, pt.laR = {0, 0, -5};
        handsOnHips(pt);
        // handsOnHips() has just set both arms, so the raised right arm has to be set after it.
        pt.uaR = {0, 0, -150}, pt.laR = {0, 0, -5};
        pt.hips = {0, 0, 8};
        // This posture has yaw 0, which looks the same as 360. The stepped key at b + 2 holds
        // until 2.02, so the angle resets in one jump; an eased key there would unwind the whole
        // spin backwards. The second spin does the same at b + 6.02.
        k(b + 2.02, pt), k(b + 3, pt);
        P c = pose();
        clapFront(c);
        P c2 = c;
        c2.yaw = -180;
        P c3 = c;
        c3.yaw = -360;
        k(b + 4, c, Interpolation::Linear), k(b + 5, c2, Interpolation::Linear),
            k(b + 6, c3, Interpolation::Step);
        P end = pose();
        armsUp(end);
        knees(end, 10);
        k(b + 6.02, end), k(b + 7, end);
        break;
    }
    case Robot: {
        // Robots snap: every key holds until the next.
        const Interpolation s = Interpolation::Step;
        P r = pose();
        robotArms(r);
        knees(r, 8);
        P r1 = r;
        r1.head = {0, 30, 0};
        P r2 = r;
        r2.head = {0, -30, 0};
        P m1 = pose();
        muscle(m1);
        m1.chest = {0, 25, 0};
        P m2 = m1;
        m2.chest = {0, -25, 0};
        P ud = pose();
        ud.uaL = {0, 0, 160}, ud.laL = {0, 0, 0}, ud.uaR = {0, 0, -20}, ud.laR = {0, 0, 0};
        ud.head = {0, 0, 10};
        P fr = pose();
        armsOut(fr);
        fr.laL = {0, 0, -80}, fr.laR = {0, 0, 80};
        k(b, r1, s), k(b + 1, r2, s), k(b + 2, m1, s), k(b + 3, m2, s), k(b + 4, ud, s),
            k(b + 5, mirrored(ud), s), k(b + 6, fr, s);
        // The half-beat key brings the arms back to the base posture between two holds, giving the
        // last bar an extra snap.
        k(b + 6.5, r, s), k(b + 7, r1, s);
        break;
    }
    case March:
        for (int i = 0; i < 8; ++i) {
            P p = pose();
            kneeUpL(p);
            // The right arm swings forward with the left knee, as in walking. Odd beats use the
            // mirrored posture, so arm and knee change sides together.
            p.uaR = {-55, 0, -10}, p.laR = {-60, 0, 0}, p.uaL = {30, 0, 10};
            // i / 2 changes every second beat, so the body stays forward for two steps and back
            // for two. Mirroring leaves root.z alone and does not disturb this.
            p.root.z = (i / 2) % 2 ? -0.05f : 0.05f;
            k(b + i, i % 2 ? mirrored(p) : p);
        }
        break;
    case Cumbia:
        for (int i = 0; i < 8; ++i) {
            P p = pose();
            p.uaL = {-35, 0, 30}, p.laL = {-70, 0, 0}, p.uaR = {-35, 0, -30}, p.laR = {-70, 0, 0};
            const int s = i % 4; // left, centre, right, centre
            p.root.x = s == 0 ? -0.13f : s == 2 ? 0.13f : 0.f;
            p.chest = {0, s == 0 ? 18.f : s == 2 ? -18.f : 0.f, 0};
            p.hips = {0, 0, s == 0 ? 8.f : s == 2 ? -8.f : 0.f};
            if (s == 1 || s == 3) knees(p, 14);
            // The roll goes from 30 to 90 and the forearm swaps its forward bend for an upward
            // one. This must follow the arm setup above, whose values it adds to or replaces.
            if (i >= 4) p.uaL.z += 60, p.laL = {0, 0, 40}; // one arm up on the second half
            k(b + i, p);
        }
        break;
    case Point:
        for (int i = 0; i < 8; ++i) {
            P p = pose();
            handsOnHips(p);
            if (i % 2 == 0)
                p.uaR = {-10, 0, -155}, p.laR = {0, 0, 0}, p.hips = {0, 0, 10}, p.root.x = -0.04f;
            else
                p.uaR = {-40, 0, 25}, p.laR = {-10, 0, 0}, p.hips = {0, 0, -6}, knees(p, 10);
            // Negative pitch lifts the face, so the head looks up on the beats when the arm points
            // up and down on the others.
            p.head = {i % 2 ? 12.f : -14.f, 0, 0};
            // The first four beats point with the right arm, the last four with the left.
            k(b + i, i >= 4 ? mirrored(p) : p);
        }
        break;
    case HipBump:
        for (int i = 0; i < 8; ++i) {
            P p = pose();
            p.uaL = {0, 0, 60}, p.laL = {0, 0, 90}, p.uaR = {0, 0, -60}, p.laR = {0, 0, -90};
            p.hips = {0, 0, i % 2 ? -14.f : 14.f};
            p.root.x = i % 2 ? 0.07f : -0.07f;
            knees(p, 10);
            k(b + i, p);
        }
        break;
    case Roll:
        // Sixteen keys half a beat apart fill the same eight beats. The forearms swap between -70
        // and -100 on each key, which makes them circle around each other.
        for (int i = 0; i < 16; ++i) {
            P p = pose();
            const bool a = i % 2 == 0;
            p.uaL = {a ? -70.f : -40.f, 0, 12}, p.laL = {a ? -70.f : -100.f, 0, 0};
            p.uaR = {a ? -40.f : -70.f, 0, -12}, p.laR = {a ? -100.f : -70.f, 0, 0};
            // i / 4 changes every four half-beats, so the chest turns to the other side every two
            // beats.
            p.chest = {0, (i / 4) % 2 ? -12.f : 12.f, 0};
            if (i >= 12) p.uaL.z += 50, p.uaR.z -= 50; // rising
            k(b + i * 0.5, p);
        }
        break;
    case Bounce:
        for (int i = 0; i < 8; ++i) {
            P down = pose();
            knees(down, 24);
            const bool left = i % 2 == 0;
            down.uaL = left ? Vec3{-110, 0, 20} : Vec3{-10, 0, 25};
            down.laL = left ? Vec3{-40, 0, 0} : Vec3{-90, 0, 0};
            down.uaR = left ? Vec3{-10, 0, -25} : Vec3{-110, 0, -20};
            down.laR = left ? Vec3{-90, 0, 0} : Vec3{-40, 0, 0};
            down.head = {10, 0, 0};
            P up = down;
            knees(up, -20); // undo most of the bend
            up.head = {-4, 0, 0};
            // The low posture lands on the beat and the high one half a beat later. The high one
            // copies the arms, so left and right trade places only on whole beats.
            k(b + i, down), k(b + i + 0.5, up);
        }
        break;
    case Low:
        for (int i = 0; i < 8; ++i) {
            P p = pose();
            // Goes down and comes back up within the phrase: the bends are 20, 25, 30, 35, 35, 30,
            // 25, 20.
            knees(p, 20.f + 5.f * static_cast<float>(i < 4 ? i : 7 - i));
            p.spine = {22, 0, 0};
            p.uaL = {-60, 0, 8}, p.laL = {-10, 0, 0}, p.uaR = {-60, 0, -8}, p.laR = {-10, 0, 0};
            // Has to come after the spine is set: lean() keeps the pitch of 22 and changes only
            // the roll.
            lean(p, i % 2 ? -14.f : 14.f);
            // Adds the turn while keeping the counter-tilt lean() gave the hips, 8.4 degrees for a
            // lean of 14.
            p.hips = {0, i % 2 ? 18.f : -18.f, p.hips.z};
            k(b + i, p);
        }
        break;
    case Twist:
        for (int i = 0; i < 8; ++i) {
            P p = pose();
            const float depth = 10.f + 6.f * static_cast<float>(i < 4 ? i : 7 - i);
            knees(p, depth);
            p.hips = {0, i % 2 ? 35.f : -35.f, 0};
            // The chest turns against the hips: -35 + 30 leaves it only 5 degrees off the front,
            // so the hips twist while the shoulders stay nearly still.
            p.chest = {0, i % 2 ? -30.f : 30.f, 0};
            p.uaL = {-30, 0, 55}, p.laL = {-75, 0, 0}, p.uaR = {-30, 0, -55}, p.laR = {-75, 0, 0};
            k(b + i, p);
        }
        break;
    case Jazz: {
        P j = pose();
        j.uaL = {0, 0, 130}, j.laL = {0, 0, 35}, j.uaR = {0, 0, -130}, j.laR = {0, 0, -35};
        P jk = j;
        kickL(jk, 70);
        P hop = j;
        hop.root.y = 0.16f;
        hop.ulL = {-25, 0, 0}, hop.llL = {45, 0, 0};
        P spread = pose();
        armsOut(spread);
        spread.ulL = {0, 0, 18}, spread.ulR = {0, 0, -18};
        P bow = pose();
        bow.spine = {25, 0, 0};
        bow.uaL = {-20, 0, 60}, bow.uaR = {60, 0, -20};
        // Two hops on beats 4 and 5 need the landing at 4.5 between them; without it the body
        // would stay in the air from one to the other.
        k(b, jk), k(b + 1, j), k(b + 2, mirrored(jk)), k(b + 3, j), k(b + 4, hop), k(b + 4.5, j),
            k(b + 5, hop), k(b + 6, spread), k(b + 7, bow);
        break;
    }
    case Intro:
        for (int i = 0; i < 8; ++i) {
            P p = pose();
            handsOnHips(p);
            p.head = {i % 2 ? 10.f : -4.f, 0, 0};
            if (i >= 4) knees(p, i % 2 ? 4.f : 14.f);
            k(b + i, p);
        }
        break;
    case Finale: {
        P hop = pose();
        armsUp(hop);
        hop.root.y = 0.18f;
        P v = pose();
        armsUp(v);
        v.head = {-10, 0, 0};
        // The same posture on beats 2 and 7 holds it in between, so the dance ends on a still
        // pose.
        k(b, pose()), k(b + 1, hop), k(b + 2, v), k(b + 7, v);
        break;
    }
    }
}

// Phrase i starts on beat 8 * i. The number of phrases has to agree with the song's length and
// with the camera path: dance 1 has eight phrases and its path ends on beat 64.
struct Choreo {
    std::vector<Phrase> phrases; // one per two bars
};

const Choreo& routineOf(int dance) {
    static const std::array<Choreo, kDances> kRoutines{{
        {{Intro, Wave, Clap, Hop, Wave, Turn, Clap, Finale}},
        {{Intro, Robot, March, Robot, Turn, Robot, March, Finale}},
        {{Intro, Cumbia, Turn, Cumbia, Clap, Finale}},
        {{Intro, Point, HipBump, Roll, Point, Turn, Roll, Finale}},
        {{Intro, Bounce, Low, Bounce, Hop, Finale}},
        {{Twist, Jazz, Twist, March, Jazz, Twist, Hop, Turn, Twist, Finale}},
    }};
    // The caller must already have passed dance through checked(); 0 would wrap to a huge index.
    return kRoutines[static_cast<std::size_t>(dance - 1)];
}

int checked(int dance) {
    if (dance >= 1 && dance <= kDances) return dance;
    log::error("choreography: there is no dance ", dance, "; dance 1 stands in");
    return 1;
}

struct ClipCache {
    std::map<std::string, std::shared_ptr<const AnimationClip>> clips;
};

// Returns the clip stored under key, or calls make once and stores its result. The key must name
// everything that make's result depends on, or a later call with other inputs gets the earlier
// clip.
template <typename F>
std::shared_ptr<const AnimationClip> cached(const std::string& key, F&& make) {
    auto& c = engine().state<ClipCache>().clips;
    if (auto it = c.find(key); it != c.end()) return it->second;
    std::shared_ptr<const AnimationClip> clip = make();
    c[key] = clip;
    return clip;
}

// ---- camera ----

struct CamKey {
    // Keys must be in ascending order and a path needs at least one: pathAt() reads the first
    // without checking and searches forward.
    double beat;
    // Positive values move the camera towards +X.
    float orbit; // degrees around the group, 0 = straight in front
    float elevation;
    float dist; // times the group's framing distance: over 1 a wider shot
    float roll;
};

const std::vector<CamKey>& cameraPathOf(int dance) {
    static const std::array<std::vector<CamKey>, kDances> kPaths{{
        {{0, 0, 8, 1.3f, 0},
         {8, 0, 4, 1.0f, 0},
         {16, -10, 3, 1.0f, 0},
         {24, 10, 5, 1.0f, 0},
         {32, 0, 8, 1.0f, 0},
         {40, -12, 2, 1.0f, -3},
         {48, 12, 3, 1.0f, 3},
         {56, 0, 4, 1.0f, 0},
         {64, 0, 6, 1.15f, 0}},
        {{0, 0, 2, 1.25f, 0},
         {8, 0, 2, 1.0f, 0},
         {16, -14, 6, 1.0f, 0},
         {24, 14, 1, 1.0f, 0},
         {32, 0, 8, 1.0f, 0},
         {40, -8, 3, 1.0f, 0},
         {48, 8, 3, 1.0f, 0},
         {56, 0, 5, 1.0f, 0},
         {64, 0, 3, 1.15f, 0}},
        {{0, 20, 5, 1.25f, 0},
         {8, 8, 4, 1.0f, 0},
         {16, -8, 3, 1.0f, 0},
         {24, -16, 6, 1.0f, 0},
         {32, 0, 4, 1.0f, 0},
         {40, 12, 3, 1.0f, 0},
         {48, 0, 6, 1.15f, 0}},
        {{0, 0, 8, 1.3f, 0},
         {8, 0, 3, 1.0f, -4},
         {16, 0, 3, 1.0f, 4},
         {24, -12, 5, 1.0f, 0},
         {32, 12, 5, 1.0f, 0},
         {40, 0, 8, 1.0f, 0},
         {48, 0, 2, 1.0f, -3},
         {56, 0, 4, 1.0f, 3},
         {64, 0, 6, 1.2f, 0}},
        {{0, 0, -4, 1.2f, 0},
         {8, -10, -2, 1.0f, 0},
         {16, 10, 4, 1.0f, 0},
         {24, 0, -5, 1.0f, 0},
         {32, -14, 2, 1.0f, 0},
         {40, 0, 1, 1.0f, 0},
         {48, 0, 5, 1.15f, 0}},
        {{0, -16, 4, 1.1f, 0},
         {8, 16, 4, 1.0f, 0},
         {16, -16, 5, 1.0f, 0},
         {24, 0, 8, 1.0f, 0},
         {32, 16, 3, 1.0f, 0},
         {40, -16, 3, 1.0f, 0},
         {48, 0, 2, 1.0f, 0},
         {56, 0, 8, 1.1f, 0},
         {64, -10, 4, 1.0f, 0},
         {72, 10, 4, 1.0f, 0},
         {80, 0, 6, 1.15f, 0}},
    }};
    return kPaths[static_cast<std::size_t>(dance - 1)];
}

// The close-ups, in beats: the camera pushes in over the first two beats, holds, and is
// back on the whole group by the last.
struct CloseUpBeats {
    const char* name;
    double from, to;
    float closer; // times the fitted distance while it holds
};
// Each span covers exactly one phrase of the routine. For dance 1, beats 40 to 48 are phrase 5,
// counted from 0, which is Turn.
const std::vector<CloseUpBeats>& closeUpsOf(int dance) {
    static const std::array<std::vector<CloseUpBeats>, kDances> kCloseUps{{
        {{"close-up on the spin", 40, 48, 0.72f}},
        {{"close-up on the robot faces", 40, 48, 0.7f}},
        {{"close-up on the claps", 32, 40, 0.72f}},
        {{"close-up on the roll", 48, 56, 0.72f}},
        {{"close-up on getting low", 16, 24, 0.75f}},
        {{"close-up on the twist", 40, 48, 0.72f}},
    }};
    return kCloseUps[static_cast<std::size_t>(dance - 1)];
}

// How much closer than the fitted shot the camera stands at `beat`: 1 outside close-ups.
float closerAt(int dance, double beat) {
    // Both ends are excluded. For dance 1, beat 40 gives 1, beats 41 to 47 give 0.72 and beat 48
    // gives 1 again. Dance 2 is sampled every four beats, so only its shot at beat 44 is close.
    for (const CloseUpBeats& c : closeUpsOf(dance))
        if (beat > c.from && beat < c.to) return c.closer;
    return 1;
}

// The path at `beat`, eased from key to key as the camera moves between them.
CamKey pathAt(int dance, double beat) {
    const auto& keys = cameraPathOf(dance);
    if (beat <= keys.front().beat) return keys.front();
    for (std::size_t i = 1; i < keys.size(); ++i) {
        const CamKey &a = keys[i - 1], &b = keys[i];
        if (beat > b.beat) continue;
        // The tiny lower bound prevents a division by zero if two keys share a beat.
        const auto u = static_cast<float>((beat - a.beat) / std::max(1e-6, b.beat - a.beat));
        // A smoothstep, flat at both ends, so the camera comes to rest at each key of the path. In
        // dance 1 at beat 2, u = 0.25 and e = 0.156, so dist has gone from 1.3 to about 1.25.
        const float e = u * u * (3 - 2 * u);
        auto mix = [e](float x, float y) { return x + (y - x) * e; };
        return {beat, mix(a.orbit, b.orbit), mix(a.elevation, b.elevation), mix(a.dist, b.dist),
                mix(a.roll, b.roll)};
    }
    CamKey last = keys.back();
    last.beat = beat;
    return last;
}

// Short cue words of each phrase, Spanish and English.
struct Cue {
    const char* es;
    const char* en;
};
Cue cueOf(Phrase p) {
    switch (p) {
    case Wave: return {"¡ARRIBA!", "HANDS UP!"};
    case Clap: return {"¡PALMAS!", "CLAP!"};
    case Hop: return {"¡SALTA!", "JUMP!"};
    case Turn: return {"¡GIRA!", "SPIN!"};
    case Robot: return {"¡ROBOT!", "ROBOT!"};
    case March: return {"¡MARCHA!", "MARCH!"};
    case Cumbia: return {"¡DE LADO!", "SIDE STEP!"};
    case Point: return {"¡SEÑALA!", "POINT!"};
    case HipBump: return {"¡CADERA!", "HIPS!"};
    case Roll: return {"¡RUEDA!", "ROLL!"};
    case Bounce: return {"¡REBOTA!", "BOUNCE!"};
    case Low: return {"¡ABAJO!", "GET LOW!"};
    case Twist: return {"¡TWIST!", "TWIST!"};
    case Jazz: return {"¡PATADA!", "KICK!"};
    case Intro: return {"¡PREPÁRATE!", "GET READY!"};
    case Finale: return {"¡OLÉ!", "YEAH!"};
    }
    return {"", ""};
}

} // namespace

// An unknown number logs an error and yields the look of dance 1.
const DanceLook& look(int dance) { return kLooks[static_cast<std::size_t>(checked(dance) - 1)]; }

GroupFrame groupFrame(int group) {
    // half / t is the distance at which an extent of half on either side of the target just fills
    // the field of view. A trio, with 3.5, is thus seen from 1.75 times as far as a solo dancer
    // with 2.0.
    const float t = std::tan(radians(kStageFieldOfView * 0.5f));
    auto frame = [t](Vec3 target, float half, float face) {
        return GroupFrame{target, half, half / t, face};
    };
    switch (group) {
    case 1: return frame({0, 0.9f, 0}, 2.0f, 0.6f);
    case 2: return frame({0, 0.9f, 0}, 2.8f, 1.05f);
    default: return frame({0, 0.9f, 0.05f}, 3.5f, 1.45f);
    }
}

// In a tall picture a pair stands 0.66 apart instead of 1.1, since width is what runs out there.
// Solo and trio places do not depend on tall.
Vec3 homeOf(int group, int position, bool tall) {
    const float pair = tall ? 0.33f : 0.55f;
    switch (group) {
    case 1: return {0, 0, 0};
    case 2: return position == 1 ? Vec3{-pair, 0, 0} : Vec3{pair, 0, 0};
    default:
        return position == 1   ? Vec3{0, 0, 0.3f}
               : position == 2 ? Vec3{-0.75f, 0, -0.15f}
                               : Vec3{0.75f, 0, -0.15f};
    }
}

std::shared_ptr<const AnimationClip> dancerClip(int dance, int group, int position) {
    dance = checked(dance);
    // The partner on the left mirrors the lead, so a pair or a trio moves symmetrically.
    const bool mirror = position == 2;
    // The clip is the same for all group sizes, so the key holds just the dance and the side.
    // Positions 1 and 3 share one clip.
    const std::string key = "dancer" + std::to_string(dance) + (mirror ? "m" : "");
    (void)group;
    return cached(key, [&] {
        ClipBuilder cb("Baile" + std::to_string(dance) + (mirror ? "_espejo" : ""), Tempo{danceBpm(dance)});
        const Keyer k{cb, mirror};
        const auto& r = routineOf(dance);
        for (std::size_t i = 0; i < r.phrases.size(); ++i)
            phrase(k, r.phrases[i], 8.0 * static_cast<double>(i));
        // The last posture falls one beat before its phrase ends, so the length is set from the
        // song's bars, four beats each, and not left to the last key.
        cb.lengthBeats(danceBars(dance) * 4.0);
        return std::shared_ptr<const AnimationClip>(cb.build());
    });
}

std::shared_ptr<const AnimationClip> cameraClip(int dance, int group) {
    dance = checked(dance);
    const std::string key = "camera" + std::to_string(dance) + "_" + std::to_string(group);
    return cached(key, [&] {
        // Needs no measured poses: the group's fixed frame gives the look point and the distance,
        // and the path scales that distance.
        const GroupFrame f = groupFrame(group);
        ClipBuilder cb("Camara" + std::to_string(dance), Tempo{danceBpm(dance)});
        // Robot cuts from framing to framing; the others glide.
        cb.ease(dance == 2 ? Interpolation::Step : Interpolation::Smooth);
        for (const CamKey& c : cameraPathOf(dance)) {
            // Orbit and elevation become a unit vector from the target to the camera. Orbit 10 and
            // elevation 5 give about (0.17, 0.09, 0.98): slightly to +X, slightly above and in
            // front.
            const float a = radians(c.orbit), e = radians(c.elevation);
            const Vec3 target = f.target;
            const float d = f.distance * c.dist;
            const Vec3 pos =
                target + Vec3{std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e)} * d;
            // Cameras look along +Z: facing the group from the front is a half turn.
            cb.at(c.beat).root(pos).bone("", {c.elevation, 180.f + c.orbit, c.roll});
        }
        cb.lengthBeats(danceBars(dance) * 4.0);
        return std::shared_ptr<const AnimationClip>(cb.build());
    });
}

// The result depends on the aspect and on the poses in reach, so it is built anew on each call and
// not cached; callers should keep it.
std::shared_ptr<const AnimationClip> cameraClip(int dance, float aspect, const framing::Reach& reach) {
    dance = checked(dance);
    // Here beat is the length of one beat in seconds, while b below counts beats; reach is asked
    // in seconds.
    const double beat = 60.0 / danceBpm(dance), beats = danceBars(dance) * 4.0;
    ClipBuilder cb("Camara" + std::to_string(dance), Tempo{danceBpm(dance)});
    // Robot cuts from shot to shot, each held for its span. The others glide straight from
    // key to key on every beat (the path is eased already: easing each beat again would stop
    // the camera on every one), each key's shot holding what the dancers do a little past
    // halfway to the keys on either side; a whole beat each way would frame every pose as
    // wide as its widest neighbour, and the camera would breathe less but fill less.
    const bool cuts = dance == 2;
    const double every = cuts ? 4 : 1;
    cb.ease(cuts ? Interpolation::Step : Interpolation::Linear);
    // Seen from a little below the look point the floor behind the dancers is a thin band.
    constexpr float kLowAngle = 10;
    constexpr float kMargin = 0.01f; // of the half-frame, kept free on every side
    constexpr float kLowest = 0.3f;  // the camera's lowest height over the floor
    // A tall picture is already wide open above the dancers: its openings and endings step
    // back half as far.
    const float widening = aspect < 1 ? 0.5f : 1.0f;
    // The tolerance keeps the key on the final beat despite rounding.
    for (double b = 0; b <= beats + 1e-9; b += every) {
        CamKey c = pathAt(dance, b);
        c.elevation -= kLowAngle;
        // Only the part above 1 is scaled: a dist of 1.3 stays 1.3 in a wide picture and becomes
        // 1.15 in a tall one.
        c.dist = 1 + std::max(0.0f, c.dist - 1) * widening;
        // A tall picture holds a narrower span: its width, not its height, is what a wide pose
        // runs out of, and the span's widest pose sets the whole key.
        const double reachOf = aspect < 1 ? 0.55 : 0.6;
        // With cuts, the key at beat 8 covers beats 8 to 12, the time it is held. Gliding in a
        // tall picture, the key at beat 10 covers 9.45 to 10.55, so neighbouring spans overlap
        // slightly and no moment falls between them.
        const double from = (cuts ? b : b - reachOf * every) * beat,
                     to = (b + (cuts ? 1 : reachOf) * every) * beat;
        const Aabb box = reach.over(from, to);
        // A span without a valid box gets no key, and the neighbouring keys carry the camera
        // across it.
        if (!box.valid()) continue;
        const float closer = closerAt(dance, b);
        const Vec3 target = box.center();
        Vec3 at;
        // Never from under the stage: a shot that would go below its lowest looks up less.
        for (int pass = 0; pass < 4; ++pass) {
            // The turn is rebuilt on each pass, because a changed elevation also changes the
            // fitted distance and the rise, and with them the camera's height.
            const Quat turn = Quat::euler(c.elevation, 180.f + c.orbit, c.roll);
            const float d = framing::fitDistance(reach, from, to, box.center(), turn, kStageFieldOfView,
                                                 aspect, kMargin) *
                            c.dist * closer;
            // Stepping back along the view direction keeps the target on the camera's axis,
            // whatever the orbit, elevation or roll.
            at = target - rotate(turn, {0, 0, 1}) * d;
            // Room to spare goes above the heads; a close-up, short of room, keeps the heads
            // and loses the feet.
            at += rotate(turn, {0, 1, 0}) *
                  framing::riseToFloor(reach, from, to, at, turn, kStageFieldOfView, kMargin);
            if (at.y >= kLowest - 0.02f) break;
            // Raises the camera along its arc by the missing height. At y = -0.1 and d = 4 the
            // sine is 0.1, so the elevation grows by about 5.7 degrees plus the extra half. The
            // clamp keeps asin within its domain when d is short.
            c.elevation += degrees(std::asin(std::clamp((kLowest - at.y) / d, 0.f, 1.f))) + 0.5f;
        }
        cb.at(b).root(at).bone("", {c.elevation, 180.f + c.orbit, c.roll});
    }
    cb.lengthBeats(beats);
    return std::shared_ptr<const AnimationClip>(cb.build());
}

std::vector<CloseUp> closeUps(int dance) {
    dance = checked(dance);
    // The table counts beats, callers get seconds: at 120 beats a minute, beat 40 becomes second
    // 20.
    const double beat = 60.0 / danceBpm(dance);
    std::vector<CloseUp> out;
    for (const CloseUpBeats& c : closeUpsOf(dance)) out.push_back({c.name, c.from * beat, c.to * beat});
    return out;
}

std::shared_ptr<const AnimationClip> cueClip(int dance, bool spanish) {
    dance = checked(dance);
    const std::string key = "cues" + std::to_string(dance) + (spanish ? "es" : "en");
    return cached(key, [&] {
        ClipBuilder cb("Letrero" + std::to_string(dance), Tempo{danceBpm(dance)});
        const auto& r = routineOf(dance);
        for (std::size_t i = 0; i < r.phrases.size(); ++i) {
            const Cue c = cueOf(r.phrases[i]);
            const double b = 8.0 * static_cast<double>(i);
            // A phrase sends two events, on its first beat and four beats later; the third phrase
            // sends them on beats 16 and 20.
            cb.at(b).event("LoadNextPart", spanish ? c.es : c.en);
            cb.at(b + 4).event("LoadNextPart", "");
        }
        cb.lengthBeats(danceBars(dance) * 4.0);
        return std::shared_ptr<const AnimationClip>(cb.build());
    });
}

} // namespace bailo::content::dance
