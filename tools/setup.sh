# Sourced by tools/test and tools/demo: the set-up they share.
#   install_missing_packages   installs the Debian packages of tools/packages
#                              that are not installed yet
#   configure_optimised DIR    configures the optimised build (warnings as
#                              errors) in DIR
# Both commands configure build/ with the same cache settings, so that one
# never rebuilds what the other built.

install_missing_packages() {
	local pkg missing=() sudo=
	while read -r pkg; do
		[[ -z $pkg || $pkg == \#* ]] && continue
		dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed' || missing+=("$pkg")
	done <"$top/tools/packages"
	((${#missing[@]})) || return 0
	echo "== installing: ${missing[*]}"
	[[ $(id -u) -eq 0 ]] || sudo=sudo
	$sudo apt-get update -qq
	DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

configure_optimised() {
	cmake -S "$top" -B "$1" -DQELO_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS="-D_FORTIFY_SOURCE=3"
}
