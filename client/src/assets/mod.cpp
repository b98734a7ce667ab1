/*
 * Binds handle fields to file paths and hands these pairs to the engine's asset collections. Each
 * collection has a table of member pointers with paths, and its describe function walks that
 * table, so a new file needs a field and a table row but no new loading code. The texture
 * collection also declares two atlas layouts that are computed, not read from a file. Once the
 * textures are loaded, ship_image picks one of the ship handles through a second member-pointer
 * table, ordered by faction and ship class.
 */
#include "client/assets/mod.hpp"

#include "engine/log/log.hpp"

namespace client::assets {

// The argument is pasted into both the member name and the path, so human gives human_sc and
// textures/human_sc.png. The last row has no comma because the place of use supplies it.
#define CLIENT_SHIP_FILES(race)                                               \
    {&TextureAssets::race##_sc, "textures/" #race "_sc.png"},                 \
        {&TextureAssets::race##_ds, "textures/" #race "_ds.png"},             \
        {&TextureAssets::race##_cs, "textures/" #race "_cs.png"},             \
        {&TextureAssets::race##_as, "textures/" #race "_as.png"},             \
        {&TextureAssets::race##_bs, "textures/" #race "_bs.png"},             \
        {&TextureAssets::race##_sb, "textures/" #race "_sb.png"}

// 21 single files plus five ship sets of 6 make 51. The size has to match exactly: too many rows
// fail to compile, but too few would leave null member pointers and empty paths at the end.
const std::array<FileField<TextureAssets, ImageAsset>, 51> TextureAssets::files{{
    {&TextureAssets::nebula, "textures/nebula.png"},
    {&TextureAssets::armies, "textures/armies.png"},
    {&TextureAssets::fuelstation, "textures/fuelstation.png"},
    {&TextureAssets::repair, "textures/repair.png"},
    {&TextureAssets::team1_image, "textures/team1_image.png"},
    {&TextureAssets::team2_image, "textures/team2_image.png"},
    {&TextureAssets::team3_image, "textures/team3_image.png"},
    {&TextureAssets::team4_image, "textures/team4_image.png"},
    {&TextureAssets::planet_desert, "textures/planet_desert.png"},
    {&TextureAssets::planet_earth, "textures/planet_earth.png"},
    {&TextureAssets::planet_gas, "textures/planet_gas.png"},
    {&TextureAssets::planet_gliese, "textures/planet_gliese.png"},
    {&TextureAssets::planet_ice, "textures/planet_ice.png"},
    {&TextureAssets::planet_jungle, "textures/planet_jungle.png"},
    {&TextureAssets::planet_lava, "textures/planet_lava.png"},
    {&TextureAssets::planet_rock, "textures/planet_rock.png"},
    {&TextureAssets::planet_toxic, "textures/planet_toxic.png"},
    {&TextureAssets::planet_trappist, "textures/planet_trappist.png"},
    {&TextureAssets::planet_wasp, "textures/planet_wasp.png"},
    {&TextureAssets::torpedo_sheet, "textures/torpedo_sheet.png"},
    {&TextureAssets::ship_explosion_sheet, "textures/ship_explosion_sheet.png"},
    CLIENT_SHIP_FILES(human),
    CLIENT_SHIP_FILES(glies),
    CLIENT_SHIP_FILES(trappist),
    CLIENT_SHIP_FILES(wasp),
    CLIENT_SHIP_FILES(pirate),
}};

#undef CLIENT_SHIP_FILES

namespace {

template <class C, std::size_t N, class T>
void describe_files(engine::AssetCollection<C>& c, const std::array<FileField<C, T>, N>& files) {
    // The path is a string_view, so a std::string is made from it explicitly.
    for (const auto& f : files) c.file(f.field, std::string{f.path});
}

// The layout store; a world without one is a broken set-up.
engine::Assets<AtlasLayout>& layouts(engine::World& world) {
    auto* store = world.get_resource_mut<engine::Assets<AtlasLayout>>();
    if (store == nullptr) engine::log::fatal("Cannot get the store of texture atlas layouts");
    return *store;
}

}  // namespace

void FontAssets::describe(engine::AssetCollection<FontAssets>& c) { describe_files(c, files); }
void ThemeAssets::describe(engine::AssetCollection<ThemeAssets>& c) { describe_files(c, files); }
void AudioAssets::describe(engine::AssetCollection<AudioAssets>& c) { describe_files(c, files); }

void TextureAssets::describe(engine::AssetCollection<TextureAssets>& c) {
    // Field order: the files up to the torpedo sheet, its layout, the explosion sheet, its layout,
    // then the ship pictures; the layouts need no file, so declaring them after the files is the same.
    describe_files(c, files);
    // The callback captures nothing and looks up the store in the world it is given, so the store
    // is needed when the callback runs, not when the collection is described.
    c.generated<Handle<AtlasLayout>>(&TextureAssets::torpedo_layout, [](engine::World& world) {
        return layouts(world).add(torpedo_grid());
    });
    c.generated<Handle<AtlasLayout>>(&TextureAssets::ship_explosion_layout, [](engine::World& world) {
        return layouts(world).add(ship_explosion_grid());
    });
}

// Thirty columns of 64 pixels in one row span 1920 x 64, which the torpedo sheet has to cover.
AtlasLayout TextureAssets::torpedo_grid() { return AtlasLayout::from_grid({64, 64}, 30, 1); }

// Seven by seven tiles of 512 pixels give 49 tiles over 3584 x 3584.
AtlasLayout TextureAssets::ship_explosion_grid() { return AtlasLayout::from_grid({512, 512}, 7, 7); }

// The faction selects a row and the ship class a column, and the member pointer found there is
// applied to the given collection. A Team2 ship in column 3, for example, gets glies_cs.
Handle<ImageAsset> ship_image(model::ship::ShipType ship, model::faction::Faction faction,
                              const TextureAssets& textures) {
    using model::faction::Faction;
    using model::ship::ShipType;
    using Row = std::array<Handle<ImageAsset> TextureAssets::*, 6>;
    // Columns by class meaning: Scout, Destroyer, Assault, Cruiser, Battleship, Starbase.
    static const std::array<Row, 5> rows{{
        {&TextureAssets::human_sc, &TextureAssets::human_ds, &TextureAssets::human_as,
         &TextureAssets::human_cs, &TextureAssets::human_bs, &TextureAssets::human_sb},
        {&TextureAssets::glies_sc, &TextureAssets::glies_ds, &TextureAssets::glies_as,
         &TextureAssets::glies_cs, &TextureAssets::glies_bs, &TextureAssets::glies_sb},
        {&TextureAssets::trappist_sc, &TextureAssets::trappist_ds, &TextureAssets::trappist_as,
         &TextureAssets::trappist_cs, &TextureAssets::trappist_bs, &TextureAssets::trappist_sb},
        {&TextureAssets::wasp_sc, &TextureAssets::wasp_ds, &TextureAssets::wasp_as,
         &TextureAssets::wasp_cs, &TextureAssets::wasp_bs, &TextureAssets::wasp_sb},
        {&TextureAssets::pirate_sc, &TextureAssets::pirate_ds, &TextureAssets::pirate_as,
         &TextureAssets::pirate_cs, &TextureAssets::pirate_bs, &TextureAssets::pirate_sb},
    }};
    // Row 4 is set in advance so that a value outside the named cases also ends on the pirate row
    // instead of indexing past the table.
    std::size_t row = 4;
    switch (faction) {
        case Faction::Team1: row = 0; break;
        case Faction::Team2: row = 1; break;
        case Faction::Team3: row = 2; break;
        case Faction::Team4: row = 3; break;
        // Neutral shares the pirate row by design of the table and so gives no warning, unlike
        // Unknown.
        case Faction::Neutral: row = 4; break;
        case Faction::Unknown:
            engine::log::warn("client::assets", "No image for unknown faction");
            row = 4;
            break;
    }
    std::size_t column = engine::variant_index(ship);
    // An index past the six classes falls back to the Scout picture without a log entry.
    if (column >= 6) column = 0;
    // Guards the column order. The table above puts as before cs, while the file list and the
    // fields have cs first; swapping the two enum values would otherwise silently swap the
    // pictures.
    static_assert(static_cast<int>(ShipType::Assault) == 2 && static_cast<int>(ShipType::Cruiser) == 3);
    // Subscripts bind tighter than .*, so the member pointer is looked up first and then applied
    // to textures.
    return textures.*rows[row][column];
}

}  // namespace client::assets
