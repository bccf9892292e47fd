// A header in a sweep room the layer check has no row for: the check must name the room
// rather than leave its includes unchecked.
#pragma once
