# The layer order as a fact of the build. The folders of the top-level list stand lower layers first; a
# library may link libraries of its own folder and of earlier folders, never of a later one. The check
# runs when the build is configured and stops it on an upward link.
#
# Known upward links, each with why it is still there. A listed link that no longer occurs is an error
# too, so the list only shrinks.
set(RH_LAYER_EXCEPTIONS
  # The engine folder holds the bridge's engine binding; it sits below the bridge only because the
  # folder still holds three libraries at different layers.
  "rh_engine_bind>rh_lua"
  # Templates of engine objects resolve content references (sprites, clips, audio) through the store.
  "rh_engine_templates>rh_content"
  "rh_engine_ui_templates>rh_content"
  # Text components lay out glyphs with the font code of the render folder.
  "rh_engine_ui>rh_text"
)

function(rh_check_layers)
  set(index 0)
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      set(rh_layer_${t} ${index})
      set(rh_folder_${t} ${dir})
    endforeach()
    list(APPEND all_targets ${targets})
    math(EXPR index "${index} + 1")
  endforeach()

  set(found "")
  set(errors "")
  foreach(t ${all_targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY")
      continue()
    endif()
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    list(REMOVE_DUPLICATES links)
    foreach(lib ${links})
      if(DEFINED rh_layer_${lib} AND rh_layer_${lib} GREATER rh_layer_${t})
        if("${t}>${lib}" IN_LIST RH_LAYER_EXCEPTIONS)
          list(APPEND found "${t}>${lib}")
        else()
          string(APPEND errors "\n  ${t} (${rh_folder_${t}}) links ${lib} from the later folder ${rh_folder_${lib}}")
        endif()
      endif()
    endforeach()
  endforeach()
  foreach(ex ${RH_LAYER_EXCEPTIONS})
    if(NOT ex IN_LIST found)
      string(APPEND errors "\n  the known upward link ${ex} no longer occurs: remove it from RH_LAYER_EXCEPTIONS")
    endif()
  endforeach()
  if(errors)
    message(FATAL_ERROR "layer order broken (cmake/layers.cmake):${errors}")
  endif()
endfunction()
