-- In Ardour's headless Lua session: a track with the plug-in, every factory preset chosen
-- through Ardour's own preset loading (what its preset menus do), and the values Ardour then
-- holds for the plug-in's controls. A hang is caught by the caller's time limit.
function say(...) local t = {} for i = 1, select('#', ...) do t[#t + 1] = tostring(select(i, ...)) end io.stderr:write(table.concat(t, " ") .. "\n") end

local folder = os.getenv("DRAVELUNE_SESSION_FOLDER")
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start()
local session = create_session(folder .. "/session", "session", 48000)
assert(session, "no session")
local track = session:new_audio_track(2, 2, nil, 1, "Music", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local processor = ARDOUR.LuaAPI.new_plugin(session, "BrenixDravelune", ARDOUR.PluginType.VST3, "")
assert(not processor:isnil(), "Ardour does not know the plug-in")
track:add_processor_by_index(processor, 0, nil, true)
local plugin = processor:to_insert():plugin(0)

-- Parameter indices: Amount 0, Range 1, Sharpness 2, Mix 3, HP Detector 4, LP Detector 5,
-- Lookahead 9, MSMode 10.
local expected = {
  ["Init"] = {[0] = 100, [1] = 24, [2] = 30, [4] = 20, [5] = 20000, [9] = 0, [10] = 0},
  ["Classic Kick-Bass"] = {[0] = 75, [1] = 18, [2] = 55, [4] = 35, [5] = 2000, [9] = 1, [10] = 0},
  ["Dialog over Music"] = {[0] = 80, [1] = 18, [2] = 20, [4] = 200, [5] = 6000, [9] = 1, [10] = 1},
}
local order = {"Dialog over Music", "Classic Kick-Bass", "Acoustic vs Vocal", "Bus De-Mask", "Drum Bus from Kick",
               "EDM Wide Sidechain", "Instrument Bus Glue", "Podcast VO Clarity", "Sub Bass Tightening",
               "Vocal Duck on BGM", "Init", "Dialog over Music"}
for _, name in ipairs(order) do
  local preset = plugin:preset_by_label(name)
  assert(preset, "no preset named " .. name)
  assert(plugin:load_preset(preset), "Ardour could not load " .. name)
  -- The plug-in reports the restored values from its next block: a loaded machine may take a
  -- while to run one.
  local mismatch
  for _ = 1, 100 do
    ARDOUR.LuaAPI.usleep(50000)
    mismatch = nil
    for index, value in pairs(expected[name] or {}) do
      local held = ARDOUR.LuaAPI.get_processor_param(processor, index, true)
      if math.abs(held - value) >= 1e-3 then
        mismatch = string.format("%s: Ardour holds %s for %s, the preset has %s", name, held,
                                 plugin:parameter_label(index), value)
      end
    end
    if not mismatch then break end
  end
  assert(not mismatch, mismatch)
  say("loaded", name)
end
close_session()
say("every factory preset loaded")
