// Track evaluation: what a track shows at a play-head position.
#pragma once

class CSequenceBaseTrack;

// The image index a sprite-frames track shows at position (blended towards the next keyframe's
// image, or across the keyframe's own span), -1 when no keyframe holds position.
float SpriteFramesTrack_EvalFrame(CSequenceBaseTrack* track, float position);
