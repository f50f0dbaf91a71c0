/*
 * Registers the widget components under the names object templates use for them. Types with
 * template fields supply the list through their own static fields(), so a field is added in the
 * class and needs no change here.
 */
#include "widgets/widgets_templates.h"

#include "platform/content/object_template.h"
#include "platform/engine/animation_curve_template.h"
#include "widgets/map.h"
#include "widgets/number_animation.h"
#include "widgets/slot_roll.h"
#include "widgets/visual_helpers.h"

namespace rh::widgets {

void registerTemplateTypes(content::ComponentRegistry& registry) {
    registry.add<SlotRoll>("SlotRoll").fields(SlotRoll::fields());
    registry.add<NumberAnimation>("NumberAnimation").fields(NumberAnimation::fields());
    registry.add<MapSlider>("MapSlider").fields(MapSlider::fields());
    registry.add<Map>("Map").fields(Map::fields());
    registry.add<KingdomEntity>("KingdomEntity").fields(KingdomEntity::fields());
    registry.add<PositionTools>("PositionTools").fields(PositionTools::fields());
    registry.add<ClickEffect>("ClickEffect").fields(ClickEffect::fields());
    registry.add<AutoWidth>("AutoWidth").fields(AutoWidth::fields());
    // Registered without a field list because the class declares no fields().
    registry.add<SpriteText>("SpriteText");
    registry.add<UIMesh>("UIMesh").fields(UIMesh::fields());
}

}  // namespace rh::widgets
