// Small parts of the face screens that keep their layout honest as their content changes.
//
//   EmptyGalleryHint     an empty face gallery says why it is empty instead of showing a
//                        blank panel
//   NoticeInHelpsPlace   the editor's row under the frame: the fit's notice stands in for the
//                        help line, and DONE shares the row with the next-face control
// Main thread only.
#pragma once

#include "platform/core/game_object.h"

namespace bailo {

class EmptyGalleryHint : public Component {
    BAILO_COMPONENT(EmptyGalleryHint)
public:
    Ref<GameObject> entries;
    Ref<GameObject> hint;
    void lateUpdate() override;
};

// While the fit's notice shows, the help line it stands in for is hidden; while the next-face
// control shows, DONE makes room for it beside it (both in the row under the frame).
class NoticeInHelpsPlace : public Component {
    BAILO_COMPONENT(NoticeInHelpsPlace)
public:
    Ref<GameObject> notice, help, nextFace, done;
    void lateUpdate() override;
};

} // namespace bailo
