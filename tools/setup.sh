# Sourced by tools/test and tools/demo: the set-up they share.
#   install_missing_packages   installs the Debian packages of tools/packages
#                              that are not installed yet
#   configure_optimised DIR    configures the optimised build (warnings as
#                              errors) in DIR
#   build_progress             filters a build's output (standard input) to
#                              its progress: on a terminal one line that is
#                              rewritten, else every 10 %; each finished
#                              target on a line of its own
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

build_progress() {
	local tty=0
	[[ -t 1 ]] && tty=1
	# A target with nothing to compile on the way is announced without a
	# percentage: it shows with the last one seen.
	awk -v tty="$tty" '
	{
		if (match($0, /^\[ *[0-9]+%\]/))
			pct = substr($0, RSTART + 1, RLENGTH - 3) + 0
		else if ($0 !~ /^Built target /)
			next
		if ($0 ~ /Built target /) {
			printf "%s   [%3d%%] built %s\n", (tty ? "\r\033[K" : ""), pct, $NF
			shown = 0
		} else if (tty) {
			printf "\r\033[K   [%3d%%] %s", pct, $NF
		} else if (pct >= shown + 10) {
			printf "   [%3d%%] %s\n", pct, $NF
			shown = pct - pct % 10
		}
		fflush()
	}'
}
