#include "widgets/widgets_templates.h"

#include "platform/content/object_template.h"
#include "platform/engine/animation_curve_template.h"
#include "widgets/number_animation.h"
#include "widgets/slot_roll.h"

namespace rh::widgets {

void registerTemplateTypes(content::ComponentRegistry& registry) {
    registry.add<SlotRoll>("SlotRoll").fields(SlotRoll::fields());
    registry.add<NumberAnimation>("NumberAnimation").fields(NumberAnimation::fields());
}

}  // namespace rh::widgets
