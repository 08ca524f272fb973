# The QML modules of the screens.
#
# "Quorvelin": the theme, the window, the router's view, the shared dialogs and components, the
# screens, the start-up failure screen, and the C++ types they use. Every QML file under src/screens
# but style/ belongs to it and is reached by its file name alone (qrc:/Quorvelin/Main.qml), so
# component names are unique across the tree; a file that starts with "pragma Singleton" is
# registered as a singleton. State classes of other layers reach QML through the foreign
# registrations in src/screens/window/qml_types.h.
#
# "Quorvelin.Style" (src/screens/style): our Qt Quick Controls style, selected at start, over the
# Basic style for every control it does not draw itself. Its files are named after the standard
# controls they implement (Button.qml, TextField.qml …), so screens import QtQuick.Controls as
# usual; it reads the theme from "Quorvelin", which never imports it (only the running style
# selection does), so the modules form no cycle.
#
# Each is a static library (Qt 6.4 takes no object library as a module's backing target) linked
# into quorvelin_app together with its plugin, which registers the types.

find_package(Qt6 6.4 REQUIRED COMPONENTS Qml Quick QuickControls2)

file(GLOB_RECURSE screens_cpp CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/src/screens/*.cpp" "${CMAKE_SOURCE_DIR}/src/screens/*.h")
file(GLOB_RECURSE screens_qml CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/screens/*.qml")
list(FILTER screens_cpp EXCLUDE REGEX "/src/screens/style/")
list(FILTER screens_qml EXCLUDE REGEX "/src/screens/style/")
foreach(qml IN LISTS screens_qml)
  get_filename_component(qml_name "${qml}" NAME)
  set_source_files_properties("${qml}" PROPERTIES QT_RESOURCE_ALIAS "${qml_name}")
  file(STRINGS "${qml}" singleton REGEX "^pragma Singleton")
  if(singleton)
    set_source_files_properties("${qml}" PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
  endif()
endforeach()

# The state classes that QML names come from these layers (their types are read from moc's output).
qt6_extract_metatypes(qn_shell)
qt6_extract_metatypes(qn_state)
qt6_extract_metatypes(qn_l10n)

add_library(qn_screens STATIC)
target_include_directories(qn_screens PUBLIC "${CMAKE_SOURCE_DIR}/src")
# The generated type registrations include each registered header by its file name alone.
set(screens_header_dirs)
foreach(f IN LISTS screens_cpp)
  if(f MATCHES "\\.h$")
    get_filename_component(dir "${f}" DIRECTORY)
    list(APPEND screens_header_dirs "${dir}")
  endif()
endforeach()
list(REMOVE_DUPLICATES screens_header_dirs)
target_include_directories(qn_screens PRIVATE ${screens_header_dirs})
target_compile_definitions(qn_screens PRIVATE QN_BUILDING_LIBRARY)
target_link_libraries(qn_screens PUBLIC qn_shell qn_state qn_l10n Qt6::Qml Qt6::Quick Qt6::QuickControls2)
qt_add_qml_module(qn_screens
  URI Quorvelin
  VERSION 1.0
  OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quorvelin"
  PLUGIN_TARGET qn_screensplugin
  SOURCES ${screens_cpp}
  QML_FILES ${screens_qml}
  DEPENDENCIES QtQuick QtQuick.Controls)

# The style: QML only. Its files keep their own folder in the module (qrc:/Quorvelin/Style/…).
file(GLOB style_qml CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/src/screens/style/*.qml")
foreach(qml IN LISTS style_qml)
  get_filename_component(qml_name "${qml}" NAME)
  set_source_files_properties("${qml}" PROPERTIES QT_RESOURCE_ALIAS "${qml_name}")
endforeach()
add_library(qn_style STATIC)
target_link_libraries(qn_style PUBLIC Qt6::Qml Qt6::Quick Qt6::QuickControls2)
qt_add_qml_module(qn_style
  URI Quorvelin.Style
  VERSION 1.0
  OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qml/Quorvelin/Style"
  PLUGIN_TARGET qn_styleplugin
  QML_FILES ${style_qml}
  IMPORTS QtQuick.Controls.Basic
  DEPENDENCIES QtQuick QtQuick.Templates Quorvelin)
# Its compiler reads the theme's types from the screens' module, built first. Whatever links the
# screens' module and its plugin links these two as well.
add_dependencies(qn_style qn_screens)

# Bundled typefaces and icons, each with its licence beside it under resources/.
file(GLOB bundled_fonts CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/fonts/*/*.otf"
  "${CMAKE_SOURCE_DIR}/resources/fonts/*/*.ttf" "${CMAKE_SOURCE_DIR}/resources/fonts/*/*.woff")
file(GLOB bundled_icons CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/icons/lucide/*.svg")
foreach(f IN LISTS bundled_fonts)
  get_filename_component(n "${f}" NAME)
  set_source_files_properties("${f}" PROPERTIES QT_RESOURCE_ALIAS "fonts/${n}")
endforeach()
foreach(f IN LISTS bundled_icons)
  get_filename_component(n "${f}" NAME)
  set_source_files_properties("${f}" PROPERTIES QT_RESOURCE_ALIAS "icons/${n}")
endforeach()
qt_add_resources(qn_screens "qn_assets" PREFIX "/Quorvelin" FILES ${bundled_fonts} ${bundled_icons})
