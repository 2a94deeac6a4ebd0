# How a layer's folder becomes its library; included by the product's build
# and by the fuzz build, which builds the same libraries with clang.

# Source lists are globbed per layer: every exported function sits in a file
# of its own, so new files are picked up without touching the build.
function(qelo_sources out)
	file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARGN})
	set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# A layer whose folder holds no sources yet is an interface library, so the
# layers above it link the same way from the start.
function(qelo_library name)
	qelo_sources(srcs ${ARGN})
	if(srcs)
		add_library(${name} STATIC ${srcs})
		set(scope PUBLIC)
	else()
		add_library(${name} INTERFACE)
		set(scope INTERFACE)
	endif()
	set(QELO_SCOPE ${scope} PARENT_SCOPE)
endfunction()
