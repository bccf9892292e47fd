/*
 * Renders one text place by building its title or spacer element on the spot; a chart place yields
 * an empty string.
 */
#include "dashboard/page_elements.hpp"

namespace hm::dashboard {

std::string render_place(const PagePlace& place, const MacroModel& model) {
  switch (place.kind) {
    case PlaceKind::title:
      return TitleTextElement(std::string(place.title)).render(model);
    case PlaceKind::spacer:
      return SpacerTextElement().render(model);
    case PlaceKind::chart:
      break;
  }
  return "";
}

}  // namespace hm::dashboard
